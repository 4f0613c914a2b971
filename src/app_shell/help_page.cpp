#include "app_shell/help_page.h"

#include "native/native_path.h"
#include "native/path_files.h"
#include "utilities/app_folders.h"
#include "utilities/atomic_write.h"
#include "utilities/message_box_gui.h"

#include <QFile>

// Resources live at global scope.
static void initHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace TAV2020 {

QUrl helpPageURL(QString &error)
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
    if (!(native::openFile(existing, path, QIODevice::ReadOnly) && existing.readAll() == page)) {
        existing.close();
        if (!writeBytesToFile(page, path, error))
            return {};
    }
    return native::fileURL(path);
}

void showHelpPage(const std::function<void(const QUrl &)> &opener)
{
    QString error;
    const QUrl url = helpPageURL(error);
    if (url.isEmpty()) {
        msgBoxError(QStringLiteral("Unable to open the help"), error,
                    QStringLiteral("TAV2020.managedMenuitemAction"));
        return;
    }
    opener(url);
}

} // namespace TAV2020
