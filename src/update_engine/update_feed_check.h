// The update description's side of a check, one of its jobs: it brings the
// description in step with its cached copy (fileSync, https only, kept in a
// folder nobody else can change), reads it, and verifies and matches it
// against this program (on the pool). It keeps the description and the host
// facts; what to make of the outcome is the check's. Errors come as failed
// (the check goes on) or stopped (the check ends there).
#pragma once

#include "update_engine/host_facts.h"
#include "update_engine/update_matching.h"
#include "update_engine/update_work.h"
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

class UpdateFeedCheck : public QObject {
    Q_OBJECT
public:
    // What a feed check is given when it is made; it keeps them unchanged.
    struct Settings {
        QString descriptionURL;      // address of the update description
        QByteArray signingPublicKey; // hex text of the publisher's key
        QList<QSslCertificate> additionalCaCertificates;
        std::function<QDateTime()> now; // the clock; the real one when empty
        int transferTimeoutMs = VUNALight::kDefaultTransferTimeoutMs;
        int requestDeadlineMs = 0;
    };

    UpdateFeedCheck(Settings settings, QObject *parent);

    // The architecture the description was matched for (host_facts.h).
    QString matchedArchitecture() const { return systemCPUArchitecture; }
    // The description file as read, bytes unchanged; empty until one is read.
    const QByteArray &descriptionData() const { return updateData; }
    // The date of the cached description, as the preferences page shows it.
    QString descriptionDate() const;
    // The description is being fetched, read or matched.
    bool isChecking() const { return fileSync->isSyncing() || m_processing; }
    // This check's fetch failed (its error was raised).
    bool fetchFailed() const { return m_fetchFailed; }
    // The description read is the cached copy, after its fetch failed.
    bool fromCachedCopy() const { return m_fromCachedCopy; }

    // Starts a check: the description at hand is read at once
    // (descriptionRead), any other is fetched first.
    void run();
    // Stops the fetch and drops the answer of any work under way.
    void cancel();
    // Verifies and matches the description on the pool for the mode;
    // matched brings the outcome.
    void match(updateOperationModeValue mode);
    // The same at once: verifies and reads updateData and chooses the item
    // to offer; an error comes as failed.
    std::optional<QJsonObject> findMatchingRecord(updateOperationModeValue mode);
    // Forgets the description and trashes its cached copy.
    void forget();

signals:
    // An error the window shows; the check goes on.
    void failed(const QString &title, const QString &message);
    // The check ends in this error (an empty title: only logged).
    void stopped(const QString &title, const QString &message);
    // updateData holds the description to match.
    void descriptionRead();
    void matched(const UpdateWork::MatchOutcome &outcome);

private:
    void fileSync_complete();
    void fileSync_connectionChanged();
    void fileSync_Error(qint64 code, const QString &message);
    void fileSync_updatingLocalContent();
    void fileSync_validateFile(const QString &file, std::function<void(bool)> answer);
    // The description is in updateData: on to matching.
    void takeDescription();
    MatchInputs matchInputs(updateOperationModeValue mode) const;
    // Runs work on the pool; done gets its result unless the check was
    // cancelled meanwhile.
    template <typename Result>
    void runForThisCheck(std::function<Result()> work, std::function<void(const Result &)> done)
    {
        UpdateWork::run<Result>(this, std::move(work),
                                [this, generation = m_generation, done = std::move(done)](const Result &result) {
                                    if (generation == m_generation)
                                        done(result);
                                });
    }

    const Settings settings;
    QString updateFileURL;
    QByteArray updateData;
    VUNAFileSync *fileSync = nullptr;

    // Facts recorded when the check is made (host_facts.h).
    double buildDateTotalSeconds = 0;
    OSVersion systemOperatingVersion;
    QString systemCPUArchitecture;
    QString appBundleIdentifier;

    bool m_fetchFailed = false;
    bool m_fromCachedCopy = false;
    bool m_processing = false;
    int m_generation = 0;  // work of a cancelled check is dropped
    QByteArray m_received; // the download that was weighed and accepted
};
