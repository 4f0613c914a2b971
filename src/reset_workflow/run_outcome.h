// How a reset run ended.
#pragma once

enum class runOutcome {
    complete,   // "Reset Complete"
    cancelled,  // "Cancelled": the user cancelled the run or the authentication
    snag,       // "Hit a snag, check the log"
};
