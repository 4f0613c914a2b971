#include "app_shell/help_page.h"

#include "utilities/app_folders.h"
#include "utilities/message_box_gui.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("Unable to create ") + folder;
        return {};
    }
    const QString path = folder + QStringLiteral("/index.html");
    QFile existing(path);
    if (!(existing.open(QIODevice::ReadOnly) && existing.readAll() == page)) {
        existing.close();
        QSaveFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(page) != page.size() || !copy.commit()) {
            error = copy.errorString();
            return {};
        }
    }
    return QUrl::fromLocalFile(path);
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
