/*
 * Writes the help page built into the program's resources to a Help folder under the user's caches
 * folder, then hands its file URL to a caller-supplied opener. showHelpPage calls writeHelpPage
 * first; an empty path means the write failed, and the error box is shown instead. While the
 * opener works, a busy pointer shows. The done callback restores the pointer and, when nothing
 * took the page, passes the saved path to tell.
 */
#include "app_shell/help_page.h"

#include "native/native_path.h"
#include "native/path_files.h"
#include "utilities/app_folders.h"
#include "utilities/atomic_write.h"
#include "utilities/message_box_gui.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>

#include <memory>
#include <utility>

// Resources live at global scope.
static void initHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace TAV2020 {

namespace {

// The page's path, or empty with error set.
QString writeHelpPage(QString &error)
{
    initHelpResources();
    QFile source(QStringLiteral(":/help/index.html"));
    if (!source.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The help page is missing from the program.");
        return {};
    }
    const QByteArray page = source.readAll();
    const std::optional<QString> caches = folderCaches(error);
    if (!caches)
        return {};
    const QString folder = *caches + QStringLiteral("/Help");
    if (!native::makeFolders(folder, 0777)) {
        error = QStringLiteral("Unable to create ") + native::displayPath(folder);
        return {};
    }
    const QString path = folder + QStringLiteral("/index.html");
    QFile existing;
    // The file is rewritten only when it cannot be read or its bytes differ from the built-in
    // page, so an unchanged copy is left as it is.
    if (!(native::openFile(existing, path, QIODevice::ReadOnly) && existing.readAll() == page)) {
        existing.close();
        if (!writeBytesToFile(page, path, error))
            return {};
    }
    return path;
}

} // namespace

QString helpNotOpenedText(const QString &path)
{
    return QStringLiteral("No web browser could be opened to show the help. The help page is saved as ") +
           native::displayPath(path) + QStringLiteral("; open it in a web browser.");
}

void showHelpPage(const HelpOpener &opener, const HelpTeller &tell)
{
    QString error;
    const QString path = writeHelpPage(error);
    if (path.isEmpty()) {
        msgBoxError(QStringLiteral("Unable to open the help"), error,
                    QStringLiteral("TAV2020.managedMenuitemAction"));
        return;
    }
    // Finding out that no browser takes the page can take seconds: the
    // pointer says meanwhile that the help is on its way.
    const bool pointer = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    // The busy pointer is set only under a GUI application; with a plain QCoreApplication there is
    // no cursor to change.
    if (pointer)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // Shared by every copy of the callback; std::exchange restores the pointer at most once, and
    // only when it was set, even if done runs more than once.
    auto busy = std::make_shared<bool>(pointer);
    opener(native::fileURL(path), [path, tell, busy](bool opened) {
        if (std::exchange(*busy, false))
            QGuiApplication::restoreOverrideCursor();
        if (!opened && tell)
            tell(QStringLiteral("The help could not be opened"), helpNotOpenedText(path));
    });
}

} // namespace TAV2020
