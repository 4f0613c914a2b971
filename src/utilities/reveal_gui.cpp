/*
 * Checks that the path is given and that something is there, then asks the native layer to open a
 * file viewer with the item selected. Its answer arrives through a callback, which restores the
 * busy pointer and reports a failure to the caller's teller or, without one, in the error box.
 */
#include "utilities/reveal_gui.h"
#include "native/native_path.h"

#include "native/reveal_gui.h"
#include "native/system_log.h"
#include "utilities/message_box_gui.h"

#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <memory>
#include <utility>

#include <sys/stat.h>

namespace TAV2020 {

void showInFinder(const std::optional<QString> &path, const NotShownTeller &notShown)
{
    const QString location = QStringLiteral("TAV2020.showInFinder");
    // An empty optional means there is no path at all; it is reported and nothing else is tried.
    if (!path) {
        msgBoxError(QStringLiteral("Cannot show the file"),
                    QStringLiteral("The file reference is null and broken, we don't even know what it "
                                   "is called at this point :("),
                    location);
        return;
    }
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone is still revealed instead of
    // refused.
    if (path->isEmpty() || lstat(native::pathBytes(*path).constData(), &st) != 0) {
        msgBoxError(QStringLiteral("Cannot show the file \"%1\".").arg(QFileInfo(*path).fileName()),
                    QStringLiteral("Flle wasn't where we were expecting it ") + *path, location);
        return;
    }
    const QFileInfo item(*path);
    const QString name = native::displayPath(item.fileName());
    const QString folder = native::displayPath(item.absolutePath());
    // Finding out that no file manager answers can take seconds.
    const bool pointer = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    // Only a GUI application has a pointer to change; without one, neither the setting nor the
    // restoring happens.
    if (pointer)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // Shared so that the cursor is restored once however many times or copies of the callback run:
    // std::exchange clears the flag on the first call.
    auto busy = std::make_shared<bool>(pointer);
    // Everything the callback uses is captured by copy, so it never refers to this call's locals.
    native::activateFileViewerSelecting(item.absoluteFilePath(), [=](bool shown) {
        if (std::exchange(*busy, false))
            QGuiApplication::restoreOverrideCursor();
        if (shown)
            return;
        if (notShown)
            notShown(name, folder);
        else
            msgBoxError(QStringLiteral("Cannot show the file \"%1\".").arg(name),
                        QStringLiteral("No file manager could be opened; the file is in the folder ") + folder,
                        location);
    });
}

} // namespace TAV2020
