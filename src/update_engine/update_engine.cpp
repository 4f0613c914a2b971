#include "update_engine/update_engine.h"

#include "app_shell/app_info.h"
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"
#include "native/native_path.h"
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

QString QVUpdateEngineV9::signingPublicKey;
QString QVUpdateEngineV9::updateFileURLDefault;
bool QVUpdateEngineV9::showIfUpdatesFoundWhileOnSilent = false;
QList<QSslCertificate> QVUpdateEngineV9::additionalCaCertificates;
bool QVUpdateEngineV9::isQuittingForUpdate = false;
bool QVUpdateEngineV9::mupdateAvailable = false;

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

std::function<QDateTime()> &clockRef()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QString canonicalFolder(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool isInsideFolder(const QString &file, const QString &folder)
{
    return canonicalFolder(QFileInfo(file).absolutePath()) == canonicalFolder(folder);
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

#define TM_UPDATE_CAPTION(fn, text)                                                          \
    QString QVUpdateEngineV9::fn(const QString &language)                                    \
    {                                                                                        \
        return TAV2020::localizedText(QStringLiteral("QVUpdateEngineV9." #fn),               \
                                      QStringLiteral(text), language);                       \
    }

TM_UPDATE_CAPTION(kCaptionUpdate, "Update")
TM_UPDATE_CAPTION(kCaptionCancel, "Cancel")
TM_UPDATE_CAPTION(kCaptionCheckingForUpdates, "Checking for updates...")
TM_UPDATE_CAPTION(kMenuCaptionCheckForUpdates, "Check for Updates...")

#undef TM_UPDATE_CAPTION

void QVUpdateEngineV9::addToLog(const QString &text)
{
    UpdateLog::addToLog(text);
}

const QStringList &QVUpdateEngineV9::updateLog()
{
    return UpdateLog::updateLog();
}

void QVUpdateEngineV9::setClock(std::function<QDateTime()> clock)
{
    clockRef() = std::move(clock);
}

QDateTime QVUpdateEngineV9::now()
{
    return clockRef() ? clockRef()() : QDateTime::currentDateTime();
}

// ---- Shared state ----

void QVUpdateEngineV9::setUpdateAvailable(const QString &value)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.setUpdateAvailable ") + value);
    UpdatePreferences::setUpdateAvailableNotice(value);
    mupdateAvailable = !value.trimmed().isEmpty();
    zbNotificationCenter::send(QStringLiteral("QVUpdateEngineV9.updateAvailable"),
                               QVariant(mupdateAvailable));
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
    if (!info.exists() || !folder || !QFileInfo(*folder).isDir() || !isInsideFolder(file, *folder))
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

// ---- One window ----

QVUpdateEngineV9::QVUpdateEngineV9(QWidget *parent)
    : QWidget(parent, Qt::Window), m_check(new UpdateCheck(this)), mode(m_check->mode),
      updateFileURL(m_check->updateFileURL), updateData(m_check->updateData), fileSync(m_check->fileSync),
      currentUpdate(m_check->currentUpdate), buildDateTotalSeconds(m_check->buildDateTotalSeconds),
      systemOperatingVersion(m_check->systemOperatingVersion), systemCPUArchitecture(m_check->systemCPUArchitecture),
      appBundleIdentifier(m_check->appBundleIdentifier)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Untitled"));
    CreateControls();
    setMaximumSize(32000, 32000);

    // The window draws what its check reaches.
    connect(m_check, &UpdateCheck::stateChanged, this, &QVUpdateEngineV9::checkStateChanged);
    connect(m_check, &UpdateCheck::checking, this, [this] {
        progressTitle->setText(kCaptionCheckingForUpdates());
        progressMessage->clear();
        updateProgress();
    });
    connect(m_check, &UpdateCheck::errorRaised, this, &QVUpdateEngineV9::showError);
    connect(m_check, &UpdateCheck::noUpdate, this, &QVUpdateEngineV9::showNoUpdate);
    connect(m_check, &UpdateCheck::updateFound, this, &QVUpdateEngineV9::showUpdate);
    connect(m_check, &UpdateCheck::closing, safeClose, qOverload<>(&QTimer::start));
    connect(m_check, &UpdateCheck::updateAvailableFound, this, &QVUpdateEngineV9::setUpdateAvailable);
    connect(m_check, &UpdateCheck::downloadStageChanged, this, &QVUpdateEngineV9::downloadStageChanged);
    connect(m_check, &UpdateCheck::downloadTextChanged, this, &QVUpdateEngineV9::downloadTextChanged);
    connect(m_check, &UpdateCheck::downloadProgressChanged, this, &QVUpdateEngineV9::downloadProgressChanged);
    connect(m_check, &UpdateCheck::handedOff, this, &QVUpdateEngineV9::handedOff);

    // Opening: 500 x 200, centred, the facts of this program recorded.
    resize(500, 200 + (height() - contentHeight()));
    updateLayout();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    updateFileURL = updateFileURLDefault;
    // The title bar adds the program's name.
    setWindowTitle(QStringLiteral("Updates"));
}

QVUpdateEngineV9::~QVUpdateEngineV9()
{
    delete m_anchors;
}

QString QVUpdateEngineV9::progressTitleText() const
{
    return wholeProgressTitle();
}

QString QVUpdateEngineV9::progressMessageText() const
{
    return QString(progressMessage->text()).remove(QChar(0x200B));
}

QString QVUpdateEngineV9::updateTitleText() const
{
    return wholeUpdateTitle();
}

QString QVUpdateEngineV9::updateSubTitleText() const
{
    return updateSubTitle->text();
}

void QVUpdateEngineV9::run()
{
    // A running download keeps its page and its controls: the check waits.
    if (isDownloading()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run a download is under way."));
        showRunningDownload();
        return;
    }
    if (!fileSync->isSyncing()) {
        // A check again after an error keeps the header where the error had it.
        m_checkBesideIcon = checkState() == CheckState::error;
    }
    prepareCheck();
    m_check->run();
}

std::optional<QJsonObject> QVUpdateEngineV9::findMatchingRecord()
{
    return m_check->findMatchingRecord();
}

void QVUpdateEngineV9::processUpdateData()
{
    m_check->processUpdateData();
}

void QVUpdateEngineV9::displayError(const QString &title, const QString &message)
{
    m_check->raiseError(title, message);
}

void QVUpdateEngineV9::safeClose_Action()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.safeClose.Action"));
    close();
}

// ---- Reset Cache ----

void QVUpdateEngineV9::prefsResetCache_Action(bool optionDown)
{
    const std::optional<QString> folder = cacheFolder();
    if (optionDown && folder) {
        TAV2020::showInFinder(folder);
        return;
    }
    // A running transfer stops first and takes its part file along.
    if (isDownloading())
        cancelDownload();
    QString ignored;
    haveAlreadyDownloadThisFile();
    const std::optional<QString> downloaded = downloadedFile();
    if (downloaded && QFileInfo::exists(*downloaded)) {
        // An archive the user saved elsewhere is the user's: only the update
        // folder's own copy goes.
        if (folder && isInsideFolder(*downloaded, *folder)) {
            TAV2020::moveToTrash(*downloaded, ignored);
            setDownloadedFile(std::nullopt);
        }
    }
    updateData.clear();
    if (!fileSync->localFile.isEmpty() && QFileInfo::exists(fileSync->localFile))
        TAV2020::moveToTrash(fileSync->localFile, ignored);
    if (folder && QFileInfo(*folder).isDir())
        TAV2020::moveToTrash(*folder, ignored);
    // The cached copy is gone, and so is its date.
    PrefsLastDataUpdate->setText(fileSync->localFileLastDate());
}
