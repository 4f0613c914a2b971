// Text, number and date formatting of the shared utility module: byte counts,
// durations, dates relative to today, dates in GMT, placeholder replacement,
// word lists, title case, and the localisable words they use.
#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace TAV2020 {

// Flag bits of formatTimeDuration.
enum TimeDurationFlags : std::uint64_t {
    kDurationFraction = 1,     // show fractions of a second
    kDurationLongClock = 2,    // hours always shown: 00:02:05
    kDurationWords = 4,        // an hour, 2 mins, 5 seconds
    kDurationClockDays = 8,    // 1 day, 1:01:01
    kDurationCompact = 16,     // 2 hours & 1min
};

// The count as the desktop's file-style byte-count formatter writes it:
// decimal units, "Zero KB", "1 byte", "999 bytes", "2 KB", "1.5 MB", "1.23 GB".
// The format text is not used.
QString formatBytes(std::uint64_t bytes, const QString &format = QString());
// The same in the memory style: units of 1024 bytes ("1 KB" is 1024 bytes,
// "1 MB" 1,048,576 bytes).
QString formatMemoryBytes(std::uint64_t bytes);

// The duration in the form the flags choose; empty when they choose none.
QString formatTimeDuration(double seconds, std::uint64_t flags);

// Applies each pair (find, replacement) in order, case-sensitive; later pairs
// see the result of earlier ones. An empty find text changes nothing.
QString replaceMultiple(const QString &text, const QList<QPair<QString, QString>> &pairs);

// "Tomorrow", "Today", "Yesterday", "<x> days ago" (2 to 10 days back) by
// calendar days in local time, otherwise the abbreviated date.
QString relativeDate(const QDateTime &date);
QString relativeDate(const QDateTime &date, const QDateTime &now);

// Abbreviated date (e.g. "Dec 13, 2026") and short time in the user's locale.
QString abbreviatedDate(const QDateTime &date);
QString shortTime(const QDateTime &date);
// Abbreviated date, kDateCaptionAt, short time.
QString abbreviatedDateAndTime(const QDateTime &date);

// "YYYY-MM-DD HH:MM:SS" of the date's moment in GMT.
QString SQLDateTimeAtGMT(const QDateTime &date);
// Reads such a text as GMT and moves the date to that moment, keeping its
// time zone or offset. False (date unchanged) when the text is not one.
bool setSQLDateTimeAtGMT(QDateTime &date, const QString &text);

// The text unchanged when it starts with A-Z, otherwise every word starting
// with a capital letter.
QString smartTitleCase(const QString &text);

// "", "a", "a & b", "a, b & c" (with separator ", " and lastSeparator " & ").
// The caller's list is never changed.
QString smartJoin(const QStringList &items, const QString &separator, const QString &lastSeparator);

// Localisable words with their built-in defaults. An empty language asks for
// the user's current language.
QString kTimeFormatHour(const QString &language = QString());
QString kTimeFormatHours(const QString &language = QString());
QString kTimeFormatAMinute(const QString &language = QString());
QString kTimeFormatMinutes(const QString &language = QString());
QString kTimeFormatASecond(const QString &language = QString());
QString kTimeFormatSeconds(const QString &language = QString());
QString kTimeFormatLessThanASecond(const QString &language = QString());
QString kDateCaptionTomorrow(const QString &language = QString());
QString kDateCaptionToday(const QString &language = QString());
QString kDateCaptionYesterday(const QString &language = QString());
QString kDateCaptionXDaysAgo(const QString &language = QString());
QString kDateCaptionAt(const QString &language = QString());

} // namespace TAV2020
