/*
 * Decides from the stored frequency and the last check time whether the launch check runs and
 * whether its time is recorded. Never and every launch decide before the date is read, a missing
 * date always runs, and otherwise whole days are compared with 1, 7 or 28.
 */
#include "update_engine/update_schedule.h"

#include "update_engine/update_preferences.h"

std::int64_t wholeDaysSince(const QDateTime &lastCheck, const QDateTime &now)
{
    // E.g. 6 days 23 hours gives 6; a last check 1.5 days ahead gives -1, which is below every
    // threshold and so blocks the check.
    return lastCheck.secsTo(now) / 86400; // integer division truncates toward zero
}

LaunchCheckDecision launchCheckDecision(std::int64_t frequency,
                                        const std::optional<QDateTime> &lastCheck,
                                        const QDateTime &now)
{
    using namespace UpdatePreferences;
    if (frequency == never)
        return {false, false,
                QStringLiteral("QVUpdateEngineV9.checkAtLaunch check for update is set to \"Never\".")};
    // Every launch runs without recording, so the stored date keeps its old value.
    if (frequency == everyLaunch)
        return {true, false,
                QStringLiteral("QVUpdateEngineV9.checkAtLaunch check for update is set to every launch.")};
    if (!lastCheck)
        return {true, true,
                QStringLiteral("QVUpdateEngineV9.checkAtLaunch no last check date found in the "
                               "settings, run the check.")};

    const std::int64_t days = wholeDaysSince(*lastCheck, now);
    std::int64_t needed = 0;
    QString neededText;
    if (frequency == daily) {
        needed = 1;
        neededText = QStringLiteral("one");
    } else if (frequency == weekly) {
        needed = 7;
        neededText = QStringLiteral("7");
    } else if (frequency == monthly) {
        needed = 28;
        neededText = QStringLiteral("28");
    } else {
        // An unknown frequency such as 7 runs and records, and writes no log line.
        return {true, true, {}}; // no threshold for other values
    }
    // Weekly with 6 days logs "6 days ... at least 7" and skips the check; at 7 days it runs.
    if (days < needed)
        return {false, false,
                QStringLiteral("QVUpdateEngineV9.checkAtLaunch it only been %1 days since the last "
                               "update check, needs to be at least %2.")
                    .arg(days)
                    .arg(neededText)};
    return {true, true, {}};
}
