// The update engine's shared state, apart from any window: the
// settings the program fixes at launch, the update-available flag, the
// engine's clock, and the launch-time rules (pending notice, stale archive,
// check frequency) that decide which check a launch runs. QVUpdateEngineV9
// runs the check the launch asks for in the shared window.
#pragma once

#include "update_engine/update_check.h"

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>

class UpdateShared {
public:
    // Set just before the program quits to let an update install.
    static bool isQuittingForUpdate;

    // The build's settings: its description address, publisher's key and
    // certificates (update_settings.h), with a found update shown after a
    // silent check, and the engine's clock.
    static UpdateCheck::Settings settingsFromBuild();

    // The settings every check of the shared window starts from while it
    // lives: the program makes one when it starts, a test its own. Nothing
    // changes them, and another is refused while one lives.
    class Configuration {
    public:
        explicit Configuration(UpdateCheck::Settings settings);
        ~Configuration();
        Configuration(const Configuration &) = delete;
        Configuration &operator=(const Configuration &) = delete;

    private:
        const UpdateCheck::Settings m_settings;
        bool m_inForce = false;
        friend class UpdateShared;
    };
    // The settings of the configuration in force; without one, none (no
    // address, no key: nothing can be checked).
    static const UpdateCheck::Settings &settings();

    // The pending-update notice (a found build's date): stored, or removed
    // when blank; sets the flag and posts "QVUpdateEngineV9.updateAvailable".
    static void setUpdateAvailable(const QString &value);
    static bool updateAvailable() { return mupdateAvailable; }

    // The clock of the engine; tests replace it (nullptr restores the real one).
    static void setClock(std::function<QDateTime()> clock);
    static QDateTime now();

    // The check a launch runs, in the hidden shared window.
    enum class LaunchCheck {
        none,    // nothing runs now
        pending, // the stored notice still holds: check again in the window's mode
        silent,  // a silent check, as the frequency asks
    };
    // The launch-time rules: a notice still valid is checked again (or only
    // flagged, as configured), an outdated one is removed with its archive
    // in the update folder, then the frequency decides.
    static LaunchCheck launchCheck();

private:
    // Trashes the archive "lastDownloadedFile" names when it lies in the
    // update folder.
    static void removeStaleArchive();

    static bool mupdateAvailable;
};
