/*
 * Gives each update test a private home and a clean start. A scratch folder with config, cache,
 * data and state subfolders is made once, and HOME and the XDG variables point into it. SetUp
 * clears the engine's preferences, its cache folder, the quitting flag, the clock and the
 * available-update text. TearDown waits for each engine window's check to stop, closes the window
 * and waits for it to be deleted.
 */
#include "test_env.h"

#include "common/fixture.h"
#include "common/wait.h"
#include "services/preferences.h"
#include "update_engine/update_engine.h"
#include "utilities/app_info.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>

#include <cstdlib>

namespace updtest {

namespace {

// Runs before main: every test program of this folder works in its own home.
const QString &home()
{
    // Function-local statics: the folder is created on the first call and the environment is set
    // then, and the folder lasts until the program exits.
    static tmtest::ScratchDir folder;
    static const QString path = [] {
        const QString base = QString::fromStdString(folder.path());
        for (const char *name : {"config", "cache", "data", "state"})
            QDir().mkpath(base + u'/' + QLatin1String(name));
        setenv("HOME", folder.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        // Any update address, key or CA left in the outer environment is removed, so it cannot
        // reach the tests.
        unsetenv("TALLOWMERE_UPDATE_URL");
        unsetenv("TALLOWMERE_UPDATE_KEY");
        unsetenv("TALLOWMERE_UPDATE_CA");
        return base;
    }();
    return path;
}

// Initialising this namespace-scope constant calls home() before main, so the environment is in
// place before any test or application object reads it.
const bool homeReady = !home().isEmpty();

} // namespace

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return tmtest::waitFor([&] {
        // Deferred deletions are delivered on every poll, so a window closed with deleteLater can
        // be deleted, and its QPointer become null, while waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
    }, timeoutMs);
}

void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

QString scratchHome()
{
    return home();
}

QByteArray fingerprintKey()
{
    return QByteArrayLiteral("the update tests' own fingerprint key");
}

QString cachesFolder()
{
    return home() + QStringLiteral("/cache/") + TAV2020::infoBundleIdentifier();
}

void UpdateTest::SetUp()
{
    ASSERT_TRUE(homeReady);
    Preferences::remove(QStringLiteral("QVUpdateEngineV9"));
    QDir(cachesFolder()).removeRecursively();
    UpdateShared::isQuittingForUpdate = false;
    UpdateShared::setClock(nullptr);
    QVUpdateEngineV9::setUpdateAvailable(QString());
}

void UpdateTest::TearDown()
{
    // The shared window of one test never reaches the next (none is made
    // for a test that had none).
    QList<QPointer<QVUpdateEngineV9>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QVUpdateEngineV9 *>(widget))
            windows << window;
    for (QPointer<QVUpdateEngineV9> &window : windows) {
        waitFor([&] { return !window || !window->check()->isChecking(); }, 5000);
        if (window)
            window->close();
        EXPECT_TRUE(waitFor([&] { return window.isNull(); }, 2000));
    }
    UpdateShared::setClock(nullptr);
}

} // namespace updtest
