// The hand-off of a downloaded archive, one of a check's jobs: the archive's
// checks run on the pool, then a Debian package goes to the desktop's
// installer (from a checked copy in the private update folder,
// update_handoff.h); any other archive is the user's to install, as the
// manual-installation sheet says. What it shows goes through the presenter;
// how it ends comes as a signal.
#pragma once

#include "update_engine/update_presenter.h"
#include "update_engine/update_work.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

class UpdateHandOffJob : public QObject {
    Q_OBJECT
public:
    // fingerprintKey: the key of the archives' fingerprints ("h").
    UpdateHandOffJob(QByteArray fingerprintKey, QObject *parent);

    // Where questions and boxes go (the check's); none shows nothing.
    void setPresenter(UpdatePresenter *presenter) { m_presenter = presenter; }
    // Hands the archive over after checking it against the item; while a
    // hand-off runs, another is ignored.
    void start(const QString &file, const std::optional<QJsonObject> &item);

signals:
    // The archive did not pass its checks.
    void refused(const QString &title, const QString &reason);
    // The installer has the archive: the program is to quit.
    void reachedInstaller();

private:
    void finish(const QString &file, const UpdateWork::Verdict &verdict);
    void showManualInstallSheet(const QString &file);

    const QByteArray m_fingerprintKey;
    UpdatePresenter *m_presenter = nullptr;
    bool m_running = false;
};
