// The states the main window goes through, in the numbering it stores.
#pragma once

#include <QtGlobal>

enum class windowState : qint64 {
    noItem = 0,
    itemReady = 1,
    working = 2,
    resetting = 3,
    resetComplete = 4,
    resetCancelled = 5,
    hitSnag = 6,
    closing = 7,
};
