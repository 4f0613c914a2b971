/*
 * Builds a JSON record of the visible windows that take part in restoration and writes it to a
 * file in the application-support folder. restorationDocument walks the windows front to back, and
 * entryFor turns each one into an object. AutoSave serialises the result to the path
 * windowDataFile gives. A failed write is reported in an error box, and error text left over from
 * a successful write goes to the system log.
 */
#include "ui_components/window_restoration.h"

#include "app_shell/window_utilities.h"
#include "services/file_urls.h"
#include "native/native_path.h"
#include "native/system_log.h"
#include "utilities/app_folders.h"
#include "utilities/atomic_write.h"
#include "utilities/message_box_gui.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWidget>

#include <sys/stat.h>

namespace ZBWindowRestoration {

namespace {

QString dimensions(const QWidget *window)
{
    // Frame geometry includes the window's frame, so a framed window at 10,20 that is 800 by 600
    // gives "10 20 800 600".
    const QRect frame = window->frameGeometry();
    return QStringLiteral("%1 %2 %3 %4").arg(frame.left()).arg(frame.top()).arg(frame.width()).arg(frame.height());
}

QJsonObject entryFor(QWidget *window, ZBRestorableWindow &restorable)
{
    QJsonObject entry;
    const QString item = TAV2020::representedFolderitem(window);
    if (!item.isEmpty()) {
        struct stat st {};
        // A path that stat cannot read counts as a file, not a folder. The flag is only passed on
        // to the URL text.
        const bool folder = ::stat(native::pathBytes(item).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        if (const QString url = FileUrls::fileUrlText(item, folder); !url.isEmpty())
            entry.insert(QStringLiteral("fileURL"), url);
    }
    entry.insert(QStringLiteral("dimensions"), dimensions(window));
    entry.insert(QStringLiteral("title"), window->windowTitle());
    entry.insert(QStringLiteral("classIdentifier"), restorable.classIdentifier());
    const std::optional<QJsonObject> contents = restorable.storeData();
    entry.insert(QStringLiteral("contents"), contents ? QJsonValue(*contents) : QJsonValue(QJsonValue::Null));
    return entry;
}

} // namespace

QJsonObject restorationDocument()
{
    QJsonObject document;
    const QList<QWidget *> windows = TAV2020::windowsFrontToBack();
    for (QWidget *window : windows) {
        if (!window->isVisible())
            continue;
        auto *restorable = dynamic_cast<ZBRestorableWindow *>(window);
        if (!restorable || restorable->doNotRestore())
            continue;
        // The key is the count of entries so far, so keys stay consecutive past skipped windows: a
        // hidden front window followed by two taking part gives "0" and "1".
        document.insert(QString::number(document.size()), entryFor(window, *restorable));
    }
    return document;
}

std::optional<QString> windowDataFile(QString &error)
{
    const std::optional<QString> folder = TAV2020::folderAppSupport();
    if (!folder) {
        error = QStringLiteral("The application support folder couldn't be accessed.");
        return std::nullopt;
    }
    if (!QFileInfo::exists(*folder))
        QDir().mkpath(*folder);
    return QDir(*folder).filePath(QStringLiteral("ZBWindowRestoration.json"));
}

void AutoSave()
{
    // The guard's destructor clears the flag on every return, so only a call made while this one
    // is still running is turned away.
    static bool saving = false;
    if (saving)
        return;
    struct Guard {
        Guard() { saving = true; }
        ~Guard() { saving = false; }
    } guard;
    const QJsonDocument document(restorationDocument());
    QString error;
    bool written = false;
    if (const std::optional<QString> file = windowDataFile(error)) {
        written = TAV2020::writeToFile(document, *file, error, true);
        if (!written)
            error = QStringLiteral("Failed to write the data to the file: ") + *file + QLatin1Char('\n') + error;
    }
    if (!written)
        TAV2020::msgBoxError(QStringLiteral("Unable to store window restoration data"), error,
                             QStringLiteral("ZBWindowRestoration.AutoSave"));
    else if (!error.isEmpty())
        native::systemLog(QStringLiteral("ZBWindowRestoration.AutoSave ") + error);
}

} // namespace ZBWindowRestoration
