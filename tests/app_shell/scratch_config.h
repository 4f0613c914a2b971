// Points the user defaults of a test program at a scratch folder, once,
// before any test runs.
#pragma once

#include "common/fixture.h"

#include <QByteArray>
#include <QtGlobal>

namespace tmtest {

inline bool useScratchConfig()
{
    static ScratchDir folder;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder.path()));
    return true;
}

} // namespace tmtest
