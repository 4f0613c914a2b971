// The update engine's shared state, apart from any window: the
// configuration the program sets at launch, the update-available flag, the
// engine's clock, and the launch-time rules (pending notice, stale archive,
// check frequency) that decide which check a launch runs. QVUpdateEngineV9
// shows these under its own names and runs the check the launch asks for.
#pragma once

#include "update_engine/update_check.h"

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>

class UpdateShared {
public:
    // Hex text of the publisher's public key (DER SubjectPublicKeyInfo).
    static QString signingPublicKey;
    // Address of the update description; each new window copies it.
    static QString updateFileURLDefault;
    static bool showIfUpdatesFoundWhileOnSilent;
    // Certificates trusted in addition to the system's for the description.
    static QList<QSslCertificate> additionalCaCertificates;
    // Set just before the program quits to let an update install.
    static bool isQuittingForUpdate;

    // Fills the configuration from the build's defaults and the
    // TALLOWMERE_UPDATE_URL, _KEY and _CA settings (update_settings.h), and
    // sets showIfUpdatesFoundWhileOnSilent.
    static void configureFromSettings();
    // A check's settings from the configuration and the clock.
    static UpdateCheck::Settings checkSettings();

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
