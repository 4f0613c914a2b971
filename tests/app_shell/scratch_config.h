// Points the user defaults of a test program at a scratch folder, once,
// before any test runs, and empties them for each test.
#pragma once

#include "common/fixture.h"
#include "services/preferences.h"

#include <QByteArray>
#include <QtGlobal>

namespace tmtest {

inline bool useScratchConfig()
{
    // A child test program started by a test works in the folder it is given.
    if (qEnvironmentVariableIsSet("TM_CHILD_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", qgetenv("TM_CHILD_CONFIG_HOME"));
        return true;
    }
    static ScratchDir folder;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder.path()));
    return true;
}

// Empties the preferences, in memory and on disk, so that a test
// starts from the program's own defaults whatever ran before it.
inline void freshDefaults()
{
    useScratchConfig();
    Preferences::removeDomain(Preferences::domain());
}

} // namespace tmtest
