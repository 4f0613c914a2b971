// The check-frequency rules of the launch-time check: whether a check runs,
// whether its time is recorded, and the update-log line that says why.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

struct LaunchCheckDecision {
    bool runCheck = false;
    bool recordCheckTime = false;
    QString logLine; // empty when the rules write none
};

// Whole days from the last check to now, truncated toward zero (negative
// for a last check in the future).
std::int64_t wholeDaysSince(const QDateTime &lastCheck, const QDateTime &now);

LaunchCheckDecision launchCheckDecision(std::int64_t frequency,
                                        const std::optional<QDateTime> &lastCheck,
                                        const QDateTime &now);
