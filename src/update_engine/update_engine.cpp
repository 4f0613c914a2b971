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

// The local file name of a description address: its last "/" field, or
// a fixed name when that is empty or names a folder.
QString localNameOf(const QString &url)
{
    const QString name = url.mid(url.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("tallowmere.qvuf");
    return name;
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

std::optional<QString> QVUpdateEngineV9::cacheFolder()
{
    static std::optional<QString> remembered;
    if (!remembered) {
        const QString id = TAV2020::infoBundleIdentifier();
        if (!id.isEmpty())
            remembered = QDir(native::cachesFolder()).filePath(id + QStringLiteral("/Updates"));
    }
    return remembered;
}

std::optional<QString> QVUpdateEngineV9::makeCacheFolder(QString &error)
{
    const std::optional<QString> folder = cacheFolder();
    if (!folder) {
        error = QStringLiteral("There is no folder for updates.");
        return std::nullopt;
    }
    if (!TAV2020::folderCaches(error))
        return std::nullopt;
    const QByteArray path = native::pathBytes(*folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = QStringLiteral("\"%1\" is not a folder of this user.").arg(*folder);
        return std::nullopt;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return folder;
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

QVUpdateEngineV9::QVUpdateEngineV9(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Untitled"));
    CreateControls();
    setMaximumSize(32000, 32000);

    fileSync = new VUNAFileSync(this);
    connect(fileSync, &VUNAFileSync::complete, this, &QVUpdateEngineV9::fileSync_complete);
    connect(fileSync, &VUNALight::connectionChanged, this,
            &QVUpdateEngineV9::fileSync_connectionChanged);
    connect(fileSync, &VUNAFileSync::syncError, this, &QVUpdateEngineV9::fileSync_Error);
    connect(fileSync, &VUNAFileSync::updatingLocalContent, this,
            &QVUpdateEngineV9::fileSync_updatingLocalContent);
    fileSync->validateFile = [this](const QString &file) { return fileSync_validateFile(file); };

    // Opening: 500 x 200, centred, the facts of this program recorded.
    resize(500, 200 + (height() - contentHeight()));
    updateLayout();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    const UpdateHostFacts &facts = updateHostFacts();
    buildDateTotalSeconds = facts.buildDateTotalSeconds;
    systemOperatingVersion = facts.systemOperatingVersion;
    systemCPUArchitecture = facts.systemCPUArchitecture;
    appBundleIdentifier = facts.appBundleIdentifier;
    updateFileURL = updateFileURLDefault;
    // The title bar adds the program's name.
    setWindowTitle(QStringLiteral("Updates"));
}

QVUpdateEngineV9::~QVUpdateEngineV9()
{
    delete m_anchors;
}

void QVUpdateEngineV9::setDownloadedFile(const std::optional<QString> &file)
{
    mdownloadedFile = file;
    UpdatePreferences::setLastDownloadedFile(file);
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

void QVUpdateEngineV9::setCheckState(CheckState state)
{
    m_state = state;
    emit checkStateChanged(state);
}

void QVUpdateEngineV9::run()
{
    // A running download keeps its page and its controls: the check waits.
    if (isDownloading()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run a download is under way."));
        showRunningDownload();
        return;
    }
    if (fileSync->isSyncing()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run a check is already under way."));
        return;
    }
    // A check again after an error keeps the header where the error had it.
    m_checkBesideIcon = m_state == CheckState::error;
    m_errorShown = false;
    m_fetchFailed = false;
    m_fromCachedCopy = false;
    m_errorTitle.clear();
    m_errorMessage.clear();
    currentUpdate.reset();
    setCheckState(CheckState::checking);

    progressTitle->setText(kCaptionCheckingForUpdates());
    progressMessage->clear();
    updateProgress();
    fileSync->signingPublicKey = signingPublicKey.toLatin1();
    fileSync->setAdditionalCaCertificates(additionalCaCertificates);

    if (!updateData.isEmpty()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run processing passed update data."));
        processUpdateData();
        return;
    }
    if (updateFileURL.isEmpty()) {
        displayError(QStringLiteral("Unable to check for upates"),
                     QStringLiteral("No URL specified for the remote update file."));
        return;
    }
    fileSync->flushCache();
    fileSync->URL = updateFileURL;

    QString error;
    const std::optional<QString> folder = TAV2020::folderCaches(error);
    if (!folder) {
        setCheckState(CheckState::idle);
        TAV2020::msgBoxError(QStringLiteral("Unable to perform check as we cannot access our own cache folder"),
                             error, QStringLiteral("QVUpdateEngineV9.run"));
        return;
    }
    fileSync->syncWithFile(QDir(*folder).filePath(localNameOf(updateFileURL)));
}

std::optional<QJsonObject> QVUpdateEngineV9::findMatchingRecord()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.findMatchingRecord"));
    m_descriptionFaulty = true;
    QByteArray payload;
    QString error;
    if (!fileSync->validateSignedData(updateData, payload, error)) {
        displayError(QStringLiteral("Failed to validate update data"), error);
        return std::nullopt;
    }
    const DescriptionCheck check = checkDescription(payload, appBundleIdentifier);
    if (!check.ok) {
        if (!check.logLine.isEmpty())
            addToLog(check.logLine);
        displayError(check.errorTitle, check.errorMessage);
        return std::nullopt;
    }
    MatchInputs inputs;
    inputs.architecture = systemCPUArchitecture;
    inputs.osVersion = systemOperatingVersion;
    inputs.buildDateTotalSeconds = buildDateTotalSeconds;
    inputs.mode = mode;
    inputs.showPrereleases = showPrereleases();
    inputs.ignoreUpdateID = ignoreUpdateID();
    inputs.now = now();
    m_descriptionFaulty = false;
    return matchItems(check.root, inputs, [](const QString &line) { addToLog(line); });
}

void QVUpdateEngineV9::processUpdateData()
{
    currentUpdate = findMatchingRecord();
    const QString ownArchitecture = TAV2020::infoArchitecture(false);
    if (!currentUpdate && !m_descriptionFaulty && ownArchitecture != systemCPUArchitecture) {
        addToLog(QStringLiteral("No records found for \"%1\", trying \"%2\".")
                     .arg(systemCPUArchitecture, ownArchitecture));
        systemCPUArchitecture = ownArchitecture;
        currentUpdate = findMatchingRecord();
    }

    if (!currentUpdate) {
        if (mode == silent) {
            addToLog(QStringLiteral("Closeing due to no update and silent check."));
            setCheckState(CheckState::closing);
            safeClose->start();
            return;
        }
        // An error shown in this check stays on screen: a failure is never
        // reported as "No updates available".
        if (m_errorShown)
            return;
        showNoUpdate();
        setCheckState(CheckState::noUpdate);
        return;
    }

    const QString fingerprint = currentUpdate->value(QStringLiteral("h")).toString();
    if (ignoreUpdateID() != fingerprint)
        setUpdateAvailable(currentUpdate->value(QStringLiteral("b")).toString());
    if (mode == silent && !showIfUpdatesFoundWhileOnSilent) {
        addToLog(QStringLiteral("Closeing due to update while silently checking."));
        setCheckState(CheckState::closing);
        safeClose->start();
        return;
    }
    showUpdate();
}

// ---- Events of fileSync ----

void QVUpdateEngineV9::fileSync_complete()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete"));
    const QString local = fileSync->localFile;
    if (local.isEmpty() || !QFileInfo::exists(local)) {
        // After a failed fetch its error says more than the missing copy.
        if (m_fetchFailed)
            addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete Local file doesn't exist"));
        else
            displayError(QStringLiteral("Failed to receive update data"),
                         QStringLiteral("Local file doesn't exist"));
        // Nobody sees a silent check's window: its error stays in the log.
        if (mode == silent) {
            setCheckState(CheckState::closing);
            safeClose->start();
        }
        return;
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        displayError(QStringLiteral("Failed to read update data file"),
                     QString::number(int(file.error())) + u' ' + file.errorString());
        return;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        displayError(QStringLiteral("Failed to read update data file"),
                     QString::number(int(file.error())) + u' ' + file.errorString());
        return;
    }
    updateData = data;
    if (m_fetchFailed) {
        m_fromCachedCopy = true;
        addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete the fetch failed, using the "
                                "description saved by an earlier check."));
    }
    processUpdateData();
}

void QVUpdateEngineV9::fileSync_connectionChanged()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.connectionChanged isConnected: ")
             + (fileSync->isConnected() ? QStringLiteral("YES") : QStringLiteral("NO")));
}

void QVUpdateEngineV9::fileSync_Error(qint64 code, const QString &message)
{
    m_fetchFailed = true;
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.Error ") + QString::number(code) + u' ' + message);
    // A status comes with the address; a failed request with its reason.
    const bool status = code >= 100 && code < 600 && message.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
    displayError(QStringLiteral("Unable to check for new version"),
                 status ? UpdateErrors::httpStatus(int(code)) + u'\n' + message
                        : UpdateErrors::networkError(code, message));
}

void QVUpdateEngineV9::fileSync_updatingLocalContent()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.updatingLocalContent"));
}

bool QVUpdateEngineV9::fileSync_validateFile(const QString &file)
{
    // A download replaces the cached copy only when its signature holds.
    QFile downloaded(file);
    QByteArray payload;
    QString error;
    if (!downloaded.open(QIODevice::ReadOnly)) {
        error = downloaded.errorString();
    } else if (fileSync->validateSignedData(downloaded.readAll(), payload, error)) {
        return true;
    }
    m_fetchFailed = true;
    displayError(QStringLiteral("Failed to validate update data"), error);
    return false;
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
    if (mdownloadedFile && QFileInfo::exists(*mdownloadedFile)) {
        // An archive the user saved elsewhere is the user's: only the update
        // folder's own copy goes.
        if (folder && isInsideFolder(*mdownloadedFile, *folder)) {
            TAV2020::moveToTrash(*mdownloadedFile, ignored);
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
