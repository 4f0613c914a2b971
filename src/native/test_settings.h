// Settings that change whom the program trusts or what it runs as
// administrator: the update key, the extra certificate authorities, the key
// of the archive fingerprint and the elevation program. Only a build
// configured with TALLOWMERE_TEST_SETTINGS reads them from the environment;
// every other build answers empty, whatever the environment holds.
#pragma once

#include <QByteArray>

namespace native {

// The value of the environment variable in a test build; empty otherwise.
QByteArray testSetting(const char *name);

} // namespace native
