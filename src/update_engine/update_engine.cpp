// The update engine's shared side: the configuration set at launch, the
// Help menu's item, the shared window, and the launch-time and menu checks.
#include "update_engine/update_engine.h"

#include "app_shell/app_info.h"
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"
#include "native/native_path.h"
#include "native/path_files.h"
#include "native/system_log.h"
#include "native/user_folders.h"
#include "ui_components/notification_center.h"
#include "update_engine/update_anchors.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_log.h"
#include "update_engine/update_schedule.h"
#include "update_engine/update_settings.h"
#include "utilities/app_folders.h"
#include "utilities/app_info.h"
#include "utilities/formatting.h"
#include "utilities/message_box_gui.h"
#include "utilities/reveal_gui.h"
#include "utilities/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QPointer<QVUpdateEngineV9> &sharedWindowRef()
{
    static QPointer<QVUpdateEngineV9> window;
    return window;
}

QPointer<MenuItem> &menuItemRef()
{
    static QPointer<MenuItem> item;
    return item;
}

} // namespace

// ---- Configuration and captions ----

void QVUpdateEngineV9::configureFromSettings()
{
    signingPublicKey = UpdateSettings::signingKey();
    updateFileURLDefault = UpdateSettings::descriptionURL();
    additionalCaCertificates = UpdateSettings::additionalCaCertificates();
    showIfUpdatesFoundWhileOnSilent = true;
}

QVUpdateEngineV9 *QVUpdateEngineV9::sharedUpdateWindow()
{
    QPointer<QVUpdateEngineV9> &window = sharedWindowRef();
    if (!window)
        window = new QVUpdateEngineV9;
    return window;
}

MenuItem *QVUpdateEngineV9::menuitem()
{
    return menuItemRef();
}

void QVUpdateEngineV9::setMenuitem(MenuItem *item)
{
    Q_ASSERT(item);
    if (!item)
        return;
    menuItemRef() = item;
    item->setCaption(kMenuCaptionCheckForUpdates());
    item->setAutoEnabled(false);
    item->managedAction = &QVUpdateEngineV9::menuItemAction;
    item->managedEnable = &QVUpdateEngineV9::menuItemEnable;
}

bool QVUpdateEngineV9::menuItemAction(MenuItem *)
{
    checkNow();
    return true;
}

bool QVUpdateEngineV9::menuItemEnable(MenuItem *)
{
    return true;
}

// ---- Launch-time and menu checks ----

void QVUpdateEngineV9::removeStaleArchive()
{
    const QString stored = UpdatePreferences::lastDownloadedFileURL();
    addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch lastDownloadedFile: \"%1\".").arg(stored));
    if (stored.isEmpty())
        return;
    const QString file = UpdatePreferences::lastDownloadedFile();
    const std::optional<QString> folder = cacheFolder();
    const QFileInfo info(file);
    if (!native::itemExists(file) || !folder || !native::folderExists(*folder)
        || !UpdateCheck::isInsideFolder(file, *folder))
        return;
    QString error;
    if (TAV2020::moveToTrash(file, error))
        addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch removed \"%1\".").arg(info.fileName()));
    else
        addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch failed to remove \"%1\", error: %2")
                     .arg(info.fileName(), error));
}

void QVUpdateEngineV9::checkAtLaunch()
{
    const QString notice = UpdatePreferences::updateAvailableNotice();
    const double builtSeconds = updateHostFacts().buildDateTotalSeconds;
    if (!notice.isEmpty()) {
        QDateTime noticeDate = QDateTime::currentDateTimeUtc();
        const bool readable = TAV2020::setSQLDateTimeAtGMT(noticeDate, notice);
        if (readable && double(noticeDate.toSecsSinceEpoch()) > builtSeconds) {
            addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch this updateAvailable message is still valid."));
            // "Never" means no check at launch, also for a pending update.
            if (showIfUpdatesFoundWhileOnSilent && frequency() != UpdatePreferences::never) {
                QVUpdateEngineV9 *window = sharedUpdateWindow();
                window->hide();
                window->run();
            } else {
                mupdateAvailable = true;
                zbNotificationCenter::send(QStringLiteral("QVUpdateEngineV9.updateAvailable"),
                                           QVariant(true));
            }
            return;
        }
        const QDateTime built =
            QDateTime::fromMSecsSinceEpoch(qint64(builtSeconds * 1000), Qt::UTC);
        addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch update \"%1\" is not valid "
                                "compared to app \"%2\".")
                     .arg(notice, TAV2020::SQLDateTimeAtGMT(built)));
        setUpdateAvailable(QString());
        removeStaleArchive();
    }

    const LaunchCheckDecision decision = launchCheckDecision(frequency(), lastUpdateCheck(), now());
    if (!decision.logLine.isEmpty())
        addToLog(decision.logLine);
    if (!decision.runCheck)
        return;
    if (decision.recordCheckTime)
        setLastUpdateCheck(now());
    if (updateFileURLDefault.isEmpty()) {
        native::systemLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch NO update file URL specified."));
        return;
    }
    QVUpdateEngineV9 *window = sharedUpdateWindow();
    window->hide();
    window->mode = silent;
    window->run();
}

void QVUpdateEngineV9::checkNow()
{
    QVUpdateEngineV9 *window = sharedUpdateWindow();
    // A check the user asks for always reports, also in a window left from
    // the launch-time check.
    window->mode = interactive;
    window->run();
    TAV2020::showWhenReady(window);
}
