#include "utilities/reveal_gui.h"
#include "native/native_path.h"

#include "native/reveal_gui.h"
#include "native/system_log.h"
#include "utilities/message_box_gui.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace TAV2020 {

void showInFinder(const std::optional<QString> &path)
{
    const QString location = QStringLiteral("TAV2020.showInFinder");
    if (!path) {
        msgBoxError(QStringLiteral("Cannot show the file"),
                    QStringLiteral("The file reference is null and broken, we don't even know what it "
                                   "is called at this point :("),
                    location);
        return;
    }
    struct stat st {};
    if (path->isEmpty() || lstat(native::pathBytes(*path).constData(), &st) != 0) {
        msgBoxError(QStringLiteral("Cannot show the file \"%1\".").arg(QFileInfo(*path).fileName()),
                    QStringLiteral("Flle wasn't where we were expecting it ") + *path, location);
        return;
    }
    native::activateFileViewerSelecting(QFileInfo(*path).absoluteFilePath());
}

} // namespace TAV2020
