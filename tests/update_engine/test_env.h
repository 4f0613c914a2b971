// A clean start for every update test: the user defaults, caches and Trash
// live in a scratch folder (set once, before any test runs), and each test
// begins with no engine preferences, no cached files and the engine's
// shared settings at their initial values.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <functional>

namespace updtest {

// The scratch folder standing in for the user's home.
QString scratchHome();
QString cachesFolder(); // $XDG_CACHE_HOME/<bundle id>

// Runs the event loop, windows closed meanwhile included, until the
// condition holds; false when the time ran out first.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);
void spin(int ms);

// The key the tests' checks fingerprint archives with: not the shipped one,
// so that a check taking any other key than its settings' fails.
QByteArray fingerprintKey();

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace updtest
