/*
 * Process-wide update state shared by the launch check and the window checks: the pending-update
 * flag and its stored notice, the clock, and the settings in force. Settings come from the first
 * live Configuration, which registers itself on construction and unregisters on destruction;
 * without one, settings() answers default-constructed settings. launchCheck keeps a stored notice
 * only while it names a build newer than the running one, otherwise clears it and the leftover
 * archive, then applies the schedule rules and answers pending, silent or none.
 */
#include "update_engine/update_shared.h"

#include "native/path_files.h"
#include "native/system_log.h"
#include "ui_components/notification_center.h"
#include "update_engine/host_facts.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_log.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_schedule.h"
#include "update_engine/update_settings.h"
#include "utilities/formatting.h"
#include "utilities/trash.h"

#include <QDir>
#include <QFileInfo>
#include <QVariant>

bool UpdateShared::isQuittingForUpdate = false;
// Mirrors whether the stored notice is non-blank; setUpdateAvailable sets it, and so does a
// still-valid notice at launch.
bool UpdateShared::mupdateAvailable = false;

namespace {

void addToLog(const QString &text)
{
    UpdateLog::addToLog(text);
}

std::function<QDateTime()> &clockRef()
{
    // An empty clock means the real local time; see now().
    static std::function<QDateTime()> clock;
    return clock;
}

const UpdateShared::Configuration *&configurationInForce()
{
    static const UpdateShared::Configuration *configuration = nullptr;
    return configuration;
}

} // namespace

UpdateCheck::Settings UpdateShared::settingsFromBuild()
{
    UpdateCheck::Settings settings;
    settings.descriptionURL = UpdateSettings::descriptionURL();
    settings.signingPublicKey = UpdateSettings::signingKey().toLatin1();
    settings.fingerprintKey = UpdateSettings::fingerprintKey();
    settings.additionalCaCertificates = UpdateSettings::additionalCaCertificates();
    settings.showIfUpdatesFoundWhileOnSilent = true;
    // Pointing at UpdateShared::now means a clock set later with setClock still reaches checks
    // using these settings.
    settings.now = &UpdateShared::now;
    return settings;
}

UpdateShared::Configuration::Configuration(UpdateCheck::Settings settings) : m_settings(std::move(settings))
{
    // Only the first Configuration takes effect; a second built while it lives stays inactive and
    // never clears the first.
    if (configurationInForce())
        return;
    configurationInForce() = this;
    m_inForce = true;
}

UpdateShared::Configuration::~Configuration()
{
    // Only the registered one resets the pointer, after which settings() answers the defaults
    // again.
    if (m_inForce)
        configurationInForce() = nullptr;
}

const UpdateCheck::Settings &UpdateShared::settings()
{
    // Default-constructed settings, answered while no Configuration is in force.
    static const UpdateCheck::Settings none;
    const Configuration *configuration = configurationInForce();
    return configuration ? configuration->m_settings : none;
}

void UpdateShared::setUpdateAvailable(const QString &value)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.setUpdateAvailable ") + value);
    UpdatePreferences::setUpdateAvailableNotice(value);
    // Blank text counts as no update; the notice is stored before the flag and the notification,
    // so a listener that reads the preference sees the new value.
    mupdateAvailable = !value.trimmed().isEmpty();
    zbNotificationCenter::send(QStringLiteral("QVUpdateEngineV9.updateAvailable"),
                               QVariant(mupdateAvailable));
}

void UpdateShared::setClock(std::function<QDateTime()> clock)
{
    clockRef() = std::move(clock);
}

QDateTime UpdateShared::now()
{
    // Setting an empty function restores the current local time.
    return clockRef() ? clockRef()() : QDateTime::currentDateTime();
}

void UpdateShared::removeStaleArchive()
{
    const QString stored = UpdatePreferences::lastDownloadedFileURL();
    addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch lastDownloadedFile: \"%1\".").arg(stored));
    if (stored.isEmpty())
        return;
    const QString file = UpdatePreferences::lastDownloadedFile();
    const std::optional<QString> folder = UpdateDownloadJob::cacheFolder();
    const QFileInfo info(file);
    // Only an item of the update folder itself is touched, a link as a link.
    if (!folder || QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(*folder)
        || (!native::itemExists(file) && !info.isSymLink()))
        return;
    QString error;
    if (UpdateFolders::discardArchive(file, *folder, error))
        addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch removed \"%1\".").arg(info.fileName()));
    else
        addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch failed to remove \"%1\", error: %2")
                     .arg(info.fileName(), error));
}

UpdateShared::LaunchCheck UpdateShared::launchCheck()
{
    const QString notice = UpdatePreferences::updateAvailableNotice();
    const double builtSeconds = updateHostFacts().buildDateTotalSeconds;
    if (!notice.isEmpty()) {
        QDateTime noticeDate = QDateTime::currentDateTimeUtc();
        const bool readable = TAV2020::setSQLDateTimeAtGMT(noticeDate, notice);
        // The notice stays valid only while its time is later than this build's, e.g. 100 seconds
        // later stays pending; one unreadable, equal or earlier is cleared below.
        if (readable && double(noticeDate.toSecsSinceEpoch()) > builtSeconds) {
            addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch this updateAvailable message is still valid."));
            // "Never" means no check at launch, also for a pending update.
            if (settings().showIfUpdatesFoundWhileOnSilent && UpdatePreferences::frequency() != UpdatePreferences::never)
                return LaunchCheck::pending;
            mupdateAvailable = true;
            zbNotificationCenter::send(QStringLiteral("QVUpdateEngineV9.updateAvailable"), QVariant(true));
            return LaunchCheck::none;
        }
        const QDateTime built =
            QDateTime::fromMSecsSinceEpoch(qint64(builtSeconds * 1000), Qt::UTC);
        addToLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch update \"%1\" is not valid "
                                "compared to app \"%2\".")
                     .arg(notice, TAV2020::SQLDateTimeAtGMT(built)));
        // Clearing the notice also sends the notification with false before the archive is
        // removed.
        setUpdateAvailable(QString());
        removeStaleArchive();
    }

    const LaunchCheckDecision decision =
        launchCheckDecision(UpdatePreferences::frequency(), UpdatePreferences::lastUpdateCheck(), now());
    if (!decision.logLine.isEmpty())
        addToLog(decision.logLine);
    if (!decision.runCheck)
        return LaunchCheck::none;
    if (decision.recordCheckTime)
        UpdatePreferences::setLastUpdateCheck(now());
    if (settings().descriptionURL.isEmpty()) {
        native::systemLog(QStringLiteral("QVUpdateEngineV9.checkAtLaunch NO update file URL specified."));
        return LaunchCheck::none;
    }
    return LaunchCheck::silent;
}
