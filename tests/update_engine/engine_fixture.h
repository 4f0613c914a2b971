// The fixture of the engine tests: a loopback HTTPS server serving a
// signed description, this build's facts, and the engine's log from the
// start of the test.
#pragma once

#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"

#include "ui_components/notification_center.h"
#include "update_engine/host_facts.h"
#include "update_engine/update_check.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_shared.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace updtest {

// The publisher's key pair, made once.
const KeyPair &publisher();
// This build's time in the tests.
extern const char *const kBuilt;
QDateTime gmt(const char *text);
// An item for every machine, built at that time.
QJsonObject item(const QString &version, const char *build, const QString &hash = "h1");
// The signed description of the items.
QByteArray description(const QJsonArray &items, const QString &bundle = "com.zembrolix.tallowmere");

class Listener : public zbNotificationListener {
public:
    void notificationReceived(const QString &name, const QVariant &value, const QVariant &) override
    {
        values << name + "=" + value.toString();
    }
    QStringList values;
};

class UpdateEngine : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        UpdateHostFacts &facts = updateHostFacts();
        savedFacts = facts;
        facts.buildDateTotalSeconds = double(gmt(kBuilt).toSecsSinceEpoch());
        facts.systemOperatingVersion = {12, 8, 0};
        configure(settings());
        server.body = description({item("2.1", "2026-12-10 09:00:00")});
        logStart = QVUpdateEngineV9::updateLog().size();
    }
    void TearDown() override
    {
        UpdateTest::TearDown();
        configuration.reset();
        updateHostFacts() = savedFacts;
    }

    // The settings of this test's checks: its server, the publisher's key,
    // the tests' fingerprint key, the test authority and the engine's clock.
    UpdateCheck::Settings settings() const
    {
        UpdateCheck::Settings s;
        s.descriptionURL = server.url();
        s.signingPublicKey = publisher().publicKeyHex();
        s.fingerprintKey = fingerprintKey();
        s.additionalCaCertificates = {testPki().ca};
        s.now = &UpdateShared::now;
        return s;
    }
    // Puts these settings in force for the shared window (made from now on).
    void configure(const UpdateCheck::Settings &s)
    {
        configuration.reset();
        configuration.emplace(s);
    }

    // Waits until the shared window's check has ended.
    QVUpdateEngineV9 *finished()
    {
        QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
        EXPECT_TRUE(waitFor([&] {
            return !w || (!w->check()->isChecking()
                          && w->check()->state() != UpdateCheck::State::checking);
        }, 10000));
        return w;
    }

    void closeWindow()
    {
        QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
        w->close();
        ASSERT_TRUE(waitFor([&] { return w.isNull(); }));
    }

    QStringList newLog() const
    {
        return QVUpdateEngineV9::updateLog().mid(logStart);
    }

    bool logged(const QString &text) const
    {
        for (const QString &line : newLog())
            if (line.endsWith(QStringLiteral("  ") + text))
                return true;
        return false;
    }

    // A check set up as its window would set it up, with no window.
    std::unique_ptr<UpdateCheck> newCheck() const { return newCheck(settings()); }
    static std::unique_ptr<UpdateCheck> newCheck(const UpdateCheck::Settings &settings)
    {
        auto check = std::make_unique<UpdateCheck>(settings);
        QObject::connect(check.get(), &UpdateCheck::updateAvailableFound, &UpdateShared::setUpdateAvailable);
        return check;
    }

    // Waits until the check has ended.
    static bool ended(const UpdateCheck &check)
    {
        return waitFor(
            [&] { return !check.isChecking() && check.state() != UpdateCheck::State::checking; }, 10000);
    }

    QString cacheFile() const
    {
        return cachesFolder() + QStringLiteral("/tallowmere.qvuf");
    }

    TestServer server;
    std::optional<UpdateShared::Configuration> configuration;
    UpdateHostFacts savedFacts;
    qsizetype logStart = 0;
};

} // namespace updtest
