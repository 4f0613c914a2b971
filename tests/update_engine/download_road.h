// The fixtures of the download road tests: a loopback archive server, and
// what the road asks of the desktop and the user, recorded; the engine under
// test is a check (DownloadRoad) or a window (DownloadWindow).
#pragma once

#include "archive_server.h"
#include "test_env.h"
#include "test_pki.h"

#include "common/fixture.h"
#include "native/reveal_gui.h"
#include "ui_components/animation_settings.h"
#include "update_engine/update_check.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_install.h"
#include "update_engine/update_log.h"
#include "update_engine/update_presenter.h"
#include "update_engine/update_shared.h"
#include "utilities/message_box_gui.h"

#include <QByteArray>
#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace updtest {

// The keyed fingerprint ("h") of the bytes, with the tests' key.
QString fingerprint(const QByteArray &bytes);
// An ar archive whose first member is debian-binary, as large as asked.
QByteArray debianBytes(qsizetype size = 200000);
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// What the download road asks of the desktop and the user, recorded.
class RoadFixture : public UpdateTest, public UpdatePresenter {
protected:
    using Stage = UpdateCheck::DownloadStage;

    void SetUp() override
    {
        UpdateTest::SetUp();
        UpdateShared::isQuittingForUpdate = false;
        UpdateInstaller::setOpener([this](const QString &file, QString &error) {
            opened << file;
            error = openerError;
            return openerError.isEmpty();
        });
        native::setFileViewerHandler([this](const QString &path) { revealed << path; });
        TAV2020::setMessageBoxPresenter([this](const QString &text) { boxes << text; });
        ui_components::setOptionKeyQuery([this] { return altDown; });
        logStart = UpdateLog::updateLog().size();
    }

    void TearDown() override
    {
        UpdateInstaller::setOpener(nullptr);
        native::setFileViewerHandler(nullptr);
        TAV2020::setMessageBoxPresenter(nullptr);
        ui_components::setOptionKeyQuery(nullptr);
        UpdateShared::isQuittingForUpdate = false;
        UpdateTest::TearDown();
    }

    // The settings of the check under test: the archive server's authority
    // trusted, the tests' fingerprint key.
    static UpdateCheck::Settings roadSettings()
    {
        UpdateCheck::Settings settings;
        settings.fingerprintKey = fingerprintKey();
        settings.additionalCaCertificates = {testPki().ca};
        settings.now = &UpdateShared::now;
        return settings;
    }

    // Follows the check's download road.
    void follow(UpdateCheck *engine)
    {
        check = engine;
        QObject::connect(check->download(), &UpdateDownloadJob::stageChanged, [this](Stage stage) { stages << stage; });
        QObject::connect(check->download(), &UpdateDownloadJob::progressChanged, [this](double percent) { percents << percent; });
    }

    // A check's presenter; a window's comes to the same lists through the
    // desktop's hooks above.
    void ask(const QString &message, const QString &explanation, const QString &action,
             std::function<void(bool)> done) override
    {
        questions << message + u'|' + explanation + u'|' + action;
        done(answer);
    }
    void saveDialog(const QString &name, const QString &extension, std::function<void(const QString &)> done) override
    {
        dialogs << name + u'|' + extension;
        done(saveChoice);
    }
    void installSheet(const QString &message, const QString &explanation, std::function<void()> dismissed) override
    {
        sheets << message + u'\n' + explanation;
        dismissed();
    }
    void showError(const QString &title, const QString &message, const QString &) override
    {
        boxes << title + QStringLiteral("\n\n") + message;
    }
    void reveal(const QString &file) override { revealed << file; }

    // Serves the bytes at the path and offers them as the update.
    void offer(const QString &path, const QByteArray &bytes, ArchiveAnswer answer = {})
    {
        answer.body = bytes;
        server.answers[path] = answer;
        offerItem(QJsonObject{{"v", "2.1"},
                              {"u", server.url(path)},
                              {"c", bytes.size()},
                              {"h", fingerprint(bytes)},
                              {"b", "2026-12-10 09:00:00"}});
    }
    // Puts an engine with the settings in place of the one under test.
    virtual void remake(const UpdateCheck::Settings &settings) = 0;
    // An engine of the same settings that offers the item from the start.
    void offerItem(const std::optional<QJsonObject> &item)
    {
        UpdateCheck::Settings settings = current;
        settings.offeredItem = item;
        remake(settings);
    }

    // Waits until no download runs; false when one still runs.
    bool ended(int timeoutMs = 15000)
    {
        return waitFor([&] { return !check->download()->isDownloading(); }, timeoutMs);
    }

    QString updateFolder() const { return *UpdateDownloadJob::cacheFolder(); }

    QStringList folderEntries(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    bool logged(const QString &text) const
    {
        for (const QString &line : UpdateLog::updateLog().mid(logStart))
            if (line.endsWith(QStringLiteral("  ") + text))
                return true;
        return false;
    }

    // "Update Now" of the engine under test.
    virtual void updateNow() { check->download()->updateNow(); }

    // Downloads the offered archive through "Update Now" into the update folder.
    void downloadIntoUpdateFolder()
    {
        updateNow();
        ASSERT_TRUE(ended());
        ASSERT_EQ(check->download()->stage(), Stage::downloaded) << check->errorTitle().toStdString() << check->errorMessage().toStdString();
    }

    ArchiveServer server;
    QPointer<UpdateCheck> check;
    QList<Stage> stages;
    QList<double> percents;
    QStringList opened, dialogs, sheets, revealed, boxes, questions;
    bool answer = true;
    QString saveChoice;
    QString openerError;
    bool altDown = false;
    qsizetype logStart = 0;
    tmtest::ScratchDir elsewhere;
    UpdateCheck::Settings current;  // of the engine under test
};

// The download road of a check, with no window: what it shows goes through
// its presenter, never to the desktop itself.
class DownloadRoad : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        native::setFileViewerHandler([](const QString &path) {
            ADD_FAILURE() << "the check showed a file itself: " << path.toStdString();
        });
        TAV2020::setMessageBoxPresenter([](const QString &text) {
            ADD_FAILURE() << "the check showed a box itself: " << text.toStdString();
        });
        remake(roadSettings());
    }

    void TearDown() override
    {
        delete check.data();
        RoadFixture::TearDown();
    }

    void remake(const UpdateCheck::Settings &settings) override
    {
        current = settings;
        delete check.data();
        follow(new UpdateCheck(settings));
        check->setPresenter(this);
    }
};

// What the update window shows of its check's download road.
class DownloadWindow : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        QVUpdateEngineV9::setSaveDialog([this](QWidget *, const QString &name, const QString &extension,
                                               std::function<void(const QString &)> done) {
            saveDialog(name, extension, std::move(done));
        });
        QVUpdateEngineV9::setInstallSheet([this](QWidget *, const QString &message, const QString &explanation,
                                                 std::function<void()> dismissed) {
            installSheet(message, explanation, std::move(dismissed));
        });
        QVUpdateEngineV9::resetServices();
        QVUpdateEngineV9::services().ask = [this](QWidget *, const QString &message, const QString &explanation,
                                                   const QString &action, std::function<void(bool)> done) {
            ask(message, explanation, action, std::move(done));
        };
        remake(roadSettings());
    }

    void remake(const UpdateCheck::Settings &settings) override
    {
        current = settings;
        const bool shown = window && window->isVisible();
        if (window)
            delete window.data();
        window = new QVUpdateEngineV9(settings);
        if (shown)
            window->show();
        follow(window->check());
    }

    void TearDown() override
    {
        if (window)
            delete window.data();
        QVUpdateEngineV9::setSaveDialog(nullptr);
        QVUpdateEngineV9::setInstallSheet(nullptr);
        QVUpdateEngineV9::resetServices();
        RoadFixture::TearDown();
    }

    void updateNow() override { window->check()->download()->updateNow(); }

    QPointer<QVUpdateEngineV9> window;
};

} // namespace updtest
