// NSDictionary.writeToFile: it reveals a failed save in the file manager, so it
// lives with the GUI half of the bridge.
#include "macos_bridge/native_containers.h"

#include "macos_bridge/foundation_functions.h"
#include "native/error.h"
#include "native/exceptions.h"
#include "native/item_replacement.h"
#include "native/native_path.h"
#include "native/reveal_gui.h"
#include "utilities/atomic_write.h"

#include <QDir>
#include <QFile>

bool NSDictionary::writeToFile(const QFileInfo &file, std::uint64_t format, QString &error) const
{
    if (file.filePath().isEmpty())
        throw native::NilObjectException(QStringLiteral("NSDictionary.writeToFile: Nil file object"));
    native::Handle nsError = 0;
    const QByteArray data = Foundation::NSDictionaryToString(handle(), format, &nsError);
    if (data.isEmpty()) {
        auto *e = native::cast<native::NSError>(nsError);
        error = e ? e->localizedDescription() : QString();
        return false;
    }
    const QString destination = file.absoluteFilePath();
    const std::optional<QString> folder = TAV2020::atomicSaveLocation(destination, true, error);
    if (!folder)
        return false;
    const QString temporary = QDir(*folder).filePath(file.fileName());
    // Only a file written and synced whole may take the destination's place.
    std::string reason;
    if (!native::writeNewFile(native::pathBytes(temporary).toStdString(),
                              std::string_view(data.constData(), size_t(data.size())), reason)) {
        error = QString::fromLocal8Bit(reason.c_str());
        native::removeItemReplacementFolder(native::pathBytes(*folder).toStdString());
        return false;
    }
    if (TAV2020::atomicSaveReplace(destination, temporary, error))
        return true;
    native::activateFileViewerSelecting(temporary); // so the written data can be found
    return false;
}
