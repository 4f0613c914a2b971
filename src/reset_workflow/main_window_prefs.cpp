// The options and the item kept in the preferences between launches.
#include "reset_workflow/main_window.h"

#include "native/native_path.h"
#include "services/preferences.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <array>

#include <sys/stat.h>

void mainWindow::readPreferences()
{
    if (const std::optional<QHash<QString, bool>> stored = Preferences::resetWhat()) {
        // The first four read false when missing; Owner and Group keep their
        // value unless stored.
        std::array<bool, 6> checked{};
        for (int i = 0; i < 6; ++i)
            checked[i] = stored->value(QString::fromLatin1(kOptionKeys[i]), i < 4 ? false : resetWhat[i]->isChecked());
        setCheckedOptions(checked);
    }
    const QUrl url(Preferences::lastItem());
    if (!url.isLocalFile())
        return;
    const QString path = native::pathFromFileURL(url);
    struct stat st {};
    if (::lstat(native::pathBytes(path).constData(), &st) != 0)
        return;
    // The stored item passes the same checks as a dropped one; a refused one
    // is dropped, with the reason in the log.
    QString reason;
    if (!checkItem(path, reason))
        setFile(path);
}

void mainWindow::writePreferences()
{
    QHash<QString, bool> options;
    for (int i = 0; i < 6; ++i)
        options.insert(QString::fromLatin1(kOptionKeys[i]), resetWhat[i]->isChecked());
    Preferences::setResetWhat(options);
    const QString item = file();
    if (item.isEmpty())
        Preferences::removeLastItem();
    else
        Preferences::setLastItem(native::fileURL(item).toString(QUrl::FullyEncoded));
}
