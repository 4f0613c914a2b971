// UpdateCheck: one check for updates, apart from any window. It brings the
// description in step with its cached copy (fileSync), verifies it, matches
// it against this program and keeps the outcome (state, error, the item to
// offer). What a window shows comes as signals; the check draws nothing.
#pragma once

#include "update_engine/host_facts.h"
#include "update_engine/update_matching.h"
#include "update_engine/vuna_file_sync.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // Where the check stands.
    enum class State {
        idle,        // nothing ran yet
        checking,    // the description is being fetched or read
        error,       // an error was raised
        noUpdate,    // "No updates available at this time"
        updateFound, // currentUpdate holds the update to offer
        closing,     // a silent check ends without showing anything
    };

    // What a check is given by the program when it starts.
    struct Settings {
        QByteArray signingPublicKey; // hex text of the publisher's key
        QList<QSslCertificate> additionalCaCertificates;
        bool showIfUpdatesFoundWhileOnSilent = false;
        std::function<QDateTime()> now; // the clock; the real one when empty
    };

    explicit UpdateCheck(QObject *parent = nullptr);

    Settings settings;
    updateOperationModeValue mode = interactive;
    QString updateFileURL;
    // The description file as read, bytes unchanged.
    QByteArray updateData;
    VUNAFileSync *fileSync = nullptr;
    // The item to offer, with the combined change notes in "i".
    std::optional<QJsonObject> currentUpdate;

    // Facts recorded when the check is made (host_facts.h).
    double buildDateTotalSeconds = 0;
    OSVersion systemOperatingVersion;
    QString systemCPUArchitecture;
    QString appBundleIdentifier;

    // Starts the check; nothing happens while one is under way.
    void run();
    // Matches updateData and takes the outcome for the mode.
    void processUpdateData();
    // Verifies and reads updateData and chooses the item to offer.
    std::optional<QJsonObject> findMatchingRecord();
    // Ends the check in an error (logged); errorRaised tells the window.
    void raiseError(const QString &title, const QString &message);

    State state() const { return m_state; }
    QString errorTitle() const { return m_errorTitle; }
    QString errorMessage() const { return m_errorMessage; }
    // The result was built from the cached description after its fetch failed.
    bool resultFromCachedCopy() const { return m_fromCachedCopy; }
    // The state that the update page was drawn for (set by its window).
    void setState(State state);

signals:
    void stateChanged(UpdateCheck::State state);
    // A check has started: the checking page.
    void checking();
    void errorRaised(const QString &title, const QString &message);
    void noUpdate();
    // currentUpdate is to be shown; the state becomes updateFound after.
    void updateFound();
    // A silent check ends without a window.
    void closing();
    // A found build's date to record as the pending-update notice.
    void updateAvailableFound(const QString &buildDate);

private:
    void fileSync_complete();
    void fileSync_connectionChanged();
    void fileSync_Error(qint64 code, const QString &message);
    void fileSync_updatingLocalContent();
    bool fileSync_validateFile(const QString &file);
    QDateTime now() const;

    State m_state = State::idle;
    QString m_errorTitle;
    QString m_errorMessage;
    bool m_errorShown = false;
    bool m_fetchFailed = false;
    bool m_fromCachedCopy = false;
    bool m_descriptionFaulty = false;
};
