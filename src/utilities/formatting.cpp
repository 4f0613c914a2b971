/*
 * Turns numbers and dates into display text. formatTimeDuration splits seconds into hours, minutes
 * and a remainder, then picks one of several private writers by flag bits; all of them format
 * numbers with formatNumber masks through pattern. Byte counts share one scaler with a base of
 * 1000 or 1024. Localisable words come from Qt translation, using the constant's name as
 * disambiguation and built-in English as the default, with "<x>" filled in by withX. Dates are
 * written in the system or default QLocale.
 */
#include "utilities/formatting.h"

#include "utilities/number_format.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace TAV2020 {

namespace {

QString pattern(double value, const char *mask)
{
    return formatNumber(value, QString::fromLatin1(mask));
}

QString localised(const char *key, const char *defaultText)
{
    // Translations carry the constant's name as disambiguation; without one
    // the built-in default comes back.
    return QCoreApplication::translate("TAV2020", defaultText, key);
}

// Replaces every "<x>" placeholder, not just the first.
QString withX(QString text, const QString &x)
{
    return text.replace(QLatin1String("<x>"), x);
}

// Splits seconds by repeated floor division. 90061 s gives 25 hours and 61 s, then 1 day and 1
// hour, then 1 minute and 1 s, written "1 day, 1:01:01". Exactly 24 hours stays in the hours form
// because the day split needs more than 24. A negative x skips every split.
QString clockWithDays(double x, bool fraction)
{
    const bool negative = x < 0;
    std::int64_t days = 0, hours = 0, minutes = 0;
    if (x > 3599) {
        hours = static_cast<std::int64_t>(std::floor(x / 3600));
        x -= 3600.0 * static_cast<double>(hours);
    }
    if (hours > 24) {
        days = hours / 24;
        hours -= 24 * days;
    }
    if (x > 59) {
        minutes = static_cast<std::int64_t>(std::floor(x / 60));
        x -= 60.0 * static_cast<double>(minutes);
    }
    const QString secs = pattern(x, fraction ? "00.00" : "00");
    QString text;
    if (days >= 1) {
        text = pattern(days, "###") + QLatin1String(" day") + (days > 1 ? QLatin1String("s") : QLatin1String(""))
            + QLatin1String(", ") + pattern(hours, "###") + QLatin1Char(':') + pattern(minutes, "00")
            + QLatin1Char(':') + secs;
    } else if (hours >= 1) {
        text = pattern(hours, "###") + QLatin1Char(':') + pattern(minutes, "00") + QLatin1Char(':') + secs;
    } else if (minutes >= 1) {
        text = pattern(minutes, "##") + QLatin1Char(':') + secs;
    } else {
        // A negative duration arrives here whole; its sign is written below.
        text = pattern(std::fabs(x), fraction ? "#0.00" : "#0") + QLatin1String(" s");
    }
    // Removes any ".00" fraction, so with fraction set 5 s reads "5 s" rather than "5.00 s".
    text.remove(QLatin1String(".00"));
    // Only the seconds branch can see a negative value, and it writes the magnitude, so the sign
    // is added exactly once here.
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

// Builds up to three comma-joined parts and skips zero ones. Hours 1, minutes 2 and x 5 give "an
// hour, 2 mins, 5 seconds" with the default words. An x between 0 and 1 gives "less than a
// second". A zero duration gives empty text.
QString words(std::int64_t hours, std::int64_t minutes, double x, bool fraction)
{
    QStringList parts;
    if (hours > 0)
        parts << (hours == 1 ? kTimeFormatHour() : withX(kTimeFormatHours(), pattern(hours, "###,###,###,###")));
    if (minutes > 0)
        parts << (minutes == 1 ? kTimeFormatAMinute() : withX(kTimeFormatMinutes(), pattern(minutes, "##")));
    if (x == 1.0)
        parts << kTimeFormatASecond();
    else if (x > 1.0)
        parts << withX(kTimeFormatSeconds(), pattern(x, fraction ? "##.0" : "##"));
    else if (x > 0.0)
        parts << kTimeFormatLessThanASecond();
    return parts.join(QLatin1String(", "));
}

// Writes only the largest units: days alone, hours with minutes, or minutes with seconds. Hours 2
// and minutes 1 give "2 hours & 1min". The minute word follows its number with no space.
QString compact(std::int64_t hours, std::int64_t minutes, double x, bool fraction)
{
    std::int64_t days = 0;
    if (hours > 24) {
        days = hours / 24;
        hours -= 24 * days;
    }
    if (days >= 1)
        return pattern(days, "###") + QLatin1Char(' ') + (days > 1 ? QLatin1String("days") : QLatin1String("day"));
    if (hours >= 1)
        return pattern(hours, "##") + QLatin1Char(' ') + (hours > 1 ? QLatin1String("hours") : QLatin1String("hour"))
            + QLatin1String(" & ") + pattern(minutes, "##") + (minutes > 1 ? QLatin1String("mins") : QLatin1String("min"));
    if (minutes >= 1)
        return pattern(minutes, "##") + QLatin1Char(':') + pattern(x, fraction ? "00.00" : "00");
    return pattern(x, fraction ? "#0.00" : "#0") + QLatin1String(" s");
}

} // namespace

namespace {

// Byte counts in units of `base` bytes (1000 for files, 1024 for memory).
QString formatByteCount(std::uint64_t bytes, unsigned base)
{
    // Zero and one byte have fixed texts; other counts below one base are written as whole bytes.
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < base)
        return QString::number(bytes) + QLatin1String(" bytes");

    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    constexpr int lastUnit = 5;
    // Scales once by the base, then moves up a unit only while the rounded value reaches a whole
    // next unit. At base 1000, 999,999 bytes is 999.999 KB, which rounds to 1000 at 0 decimals;
    // 0.999999 MB then rounds to 1.0 at one decimal and is shown as "1 MB". Values beyond the last
    // unit stay in EB.
    long double value = static_cast<long double>(bytes) / base;
    int unit = 0;
    for (;;) {
        const long double scale = std::pow(10.0L, decimals[unit]);
        const long double rounded = std::round(value * scale) / scale;
        // A value that rounds up to a whole next unit is shown in that unit.
        if (rounded >= base && unit < lastUnit) {
            value /= base;
            ++unit;
            continue;
        }
        value = rounded;
        break;
    }
    QLocale locale = QLocale::system();
    // Rounding keeps the number below the base, so at most four integer digits appear, such as
    // "1023 KB"; with no group separator none of them is split.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString number = locale.toString(static_cast<double>(value), 'f', decimals[unit]);
    if (decimals[unit] > 0) {
        // Trailing zeros of the fraction are not shown: "1.5 MB", "2 GB".
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        // The locale's decimal point may be longer than one character, so its full size is
        // chopped.
        if (number.endsWith(locale.decimalPoint()))
            number.chop(locale.decimalPoint().size());
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

QString formatBytes(std::uint64_t bytes, const QString &)
{
    return formatByteCount(bytes, 1000);
}

QString formatMemoryBytes(std::uint64_t bytes)
{
    return formatByteCount(bytes, 1024);
}

QString formatTimeDuration(double seconds, std::uint64_t flags)
{
    const bool fraction = (flags & kDurationFraction) != 0;
    if (flags & kDurationClockDays)
        return clockWithDays(seconds, fraction);

    double x = seconds;
    const auto hours = static_cast<std::int64_t>(std::floor(x / 3600));
    x -= 3600.0 * static_cast<double>(hours);
    const auto minutes = static_cast<std::int64_t>(std::floor(x / 60));
    x -= 60.0 * static_cast<double>(minutes);
    const char *secondsMask = fraction ? "00.0" : "00";

    // The plain clock shows hours only when there are any: 125 s gives "02:05", while the long
    // clock below gives "00:02:05".
    if (flags == 0 || flags == kDurationFraction) {
        QString text;
        if (hours > 0)
            text = pattern(hours, "00") + QLatin1Char(':');
        return text + pattern(minutes, "00") + QLatin1Char(':') + pattern(x, secondsMask);
    }
    // The remaining bits are tested in the order long clock, words, compact, so when several are
    // set the first one wins.
    if (flags & kDurationLongClock)
        return pattern(hours, "##00") + QLatin1Char(':') + pattern(minutes, "00") + QLatin1Char(':')
            + pattern(x, secondsMask);
    if (flags & kDurationWords)
        return words(hours, minutes, x, fraction);
    if (flags & kDurationCompact)
        return compact(hours, minutes, x, fraction);
    return QString();
}

QString replaceMultiple(const QString &text, const QList<QPair<QString, QString>> &pairs)
{
    QString result = text;
    for (const auto &pair : pairs) {
        if (!pair.first.isEmpty() && result.contains(pair.first, Qt::CaseSensitive))
            result.replace(pair.first, pair.second, Qt::CaseSensitive);
    }
    return result;
}

QString relativeDate(const QDateTime &date)
{
    return relativeDate(date, QDateTime::currentDateTime());
}

QString relativeDate(const QDateTime &date, const QDateTime &now)
{
    // Calendar days in local time, leap days included.
    const qint64 d = now.toLocalTime().date().daysTo(date.toLocalTime().date());
    if (d == 1)
        return kDateCaptionTomorrow();
    if (d == 0)
        return kDateCaptionToday();
    if (d == -1)
        return kDateCaptionYesterday();
    // Only 2 to 10 days back get "<x> days ago"; days after tomorrow and older days fall to the
    // abbreviated date.
    if (d >= -10 && d <= -2)
        return withX(kDateCaptionXDaysAgo(), QString::number(-d));
    return abbreviatedDate(date);
}

QString abbreviatedDate(const QDateTime &date)
{
    // The locale's long date without the weekday and with short month names.
    QLocale locale;
    // The regex drops a "dddd" weekday with its trailing comma or dot and spaces, then full month
    // names become short ones: "dddd, MMMM d, yyyy" becomes "MMM d, yyyy".
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    // date.date() is taken in the date's own time spec, unlike relativeDate, which converts to
    // local time first.
    return locale.toString(date.date(), format.trimmed());
}

QString shortTime(const QDateTime &date)
{
    return QLocale().toString(date.time(), QLocale::ShortFormat);
}

QString abbreviatedDateAndTime(const QDateTime &date)
{
    return abbreviatedDate(date) + kDateCaptionAt() + shortTime(date);
}

QString SQLDateTimeAtGMT(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool setSQLDateTimeAtGMT(QDateTime &date, const QString &text)
{
    // fromString gives a time in local time; setTimeZone then relabels the same wall-clock fields
    // as UTC instead of converting them.
    QDateTime utc = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!utc.isValid())
        return false;
    utc.setTimeZone(QTimeZone::utc());
    // Each branch converts the UTC moment into the date's previous time spec. A text of 12:00:00
    // read into a date at offset +3600 gives 13:00:00 at that offset.
    switch (date.timeSpec()) {
    case Qt::UTC:
        date = utc;
        break;
    case Qt::OffsetFromUTC:
        date = utc.toOffsetFromUtc(date.offsetFromUtc());
        break;
    case Qt::TimeZone:
        date = utc.toTimeZone(date.timeZone());
        break;
    case Qt::LocalTime:
        date = utc.toLocalTime();
        break;
    }
    return true;
}

// Only a text already starting with A-Z is left alone. Otherwise the first character after each
// run of whitespace, and at the start, is uppercased: "hello world" becomes "Hello World".
QString smartTitleCase(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.at(0);
    if (first >= QLatin1Char('A') && first <= QLatin1Char('Z'))
        return text;
    QString result = text;
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            wordStart = true;
        } else {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

QString smartJoin(const QStringList &items, const QString &separator, const QString &lastSeparator)
{
    switch (items.size()) {
    case 0:
        return QString();
    case 1:
        return items.first();
    default:
        // All items but the last are joined with separator, and the last is attached with
        // lastSeparator.
        return items.mid(0, items.size() - 1).join(separator) + lastSeparator + items.last();
    }
}

// Each word passes its constant's name as the disambiguation of its built-in default; "<x>" in a
// default is filled in later by withX.
QString kTimeFormatHour(const QString &) { return localised("kTimeFormatHour", "an hour"); }
QString kTimeFormatHours(const QString &) { return localised("kTimeFormatHours", "<x> hours"); }
QString kTimeFormatAMinute(const QString &) { return localised("kTimeFormatAMinute", "1 minute"); }
QString kTimeFormatMinutes(const QString &) { return localised("kTimeFormatMinutes", "<x> mins"); }
QString kTimeFormatASecond(const QString &) { return localised("kTimeFormatASecond", "1 second"); }
QString kTimeFormatSeconds(const QString &) { return localised("kTimeFormatSeconds", "<x> seconds"); }
QString kTimeFormatLessThanASecond(const QString &) { return localised("kTimeFormatLessThanASecond", "less than a second"); }
QString kDateCaptionTomorrow(const QString &) { return localised("kDateCaptionTomorrow", "Tomorrow"); }
QString kDateCaptionToday(const QString &) { return localised("kDateCaptionToday", "Today"); }
QString kDateCaptionYesterday(const QString &) { return localised("kDateCaptionYesterday", "Yesterday"); }
QString kDateCaptionXDaysAgo(const QString &) { return localised("kDateCaptionXDaysAgo", "<x> days ago"); }
QString kDateCaptionAt(const QString &) { return localised("kDateCaptionAt", " at "); }

} // namespace TAV2020
