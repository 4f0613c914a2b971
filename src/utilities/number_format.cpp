/*
 * Parses a digit pattern into counts, rounds the magnitude to whole units of the last decimal
 * shown, then writes zero-padded, grouped integer digits, the decimals with optional zeros
 * dropped, and a sign. Everything below the pattern's first character is done in 64-bit integers,
 * so no floating-point digits leak into the text.
 */
#include "utilities/number_format.h"

#include <QLocale>
#include <cmath>
#include <cstdint>

namespace TAV2020 {

namespace {

// What formatNumber needs from a pattern: the minimum integer digits, whether to group them, how
// many decimals to show and how many of them stay even when zero.
struct Pattern {
    int minIntegerDigits = 0;
    bool grouped = false;
    int requiredDecimals = 0;
    int decimals = 0;
};

Pattern parse(const QString &pattern)
{
    Pattern p;
    bool afterPoint = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c == QLatin1Char(',')) {
            // '#' before the point adds nothing, since the number's own integer digits are written
            // anyway; a ',' after the point is ignored.
            if (!afterPoint)
                p.grouped = true;
        } else if (c == QLatin1Char('0')) {
            if (afterPoint) {
                ++p.decimals;
                // Every decimal up to the last '0' is required: ".0#0" gives 3 decimals, all 3
                // required.
                p.requiredDecimals = p.decimals;
            } else {
                ++p.minIntegerDigits;
            }
        } else if (c == QLatin1Char('#')) {
            if (afterPoint)
                ++p.decimals;
        }
    }
    return p;
}

} // namespace

QString formatNumber(double value, const QString &pattern, const QString &groupSeparator,
                     const QString &decimalPoint)
{
    const Pattern p = parse(pattern);
    if (std::isnan(value))
        return QStringLiteral("NaN");
    const bool negative = value < 0;
    const double scale = std::pow(10.0, p.decimals);
    // Rounds the scaled magnitude half away from zero: 1234.5 under "#,##0.0#" has scale 100 and
    // gives 123450 units, whole 1234, fraction 50.
    const double scaled = std::round(std::fabs(value) * scale);
    // 1.8e19 lies below the largest 64-bit unsigned value, so the cast that follows cannot
    // overflow.
    if (!std::isfinite(scaled) || scaled >= 1.8e19)
        return negative ? QStringLiteral("-Inf") : QStringLiteral("Inf");
    const auto units = static_cast<std::uint64_t>(scaled);
    const auto whole = static_cast<std::uint64_t>(units / static_cast<std::uint64_t>(scale));
    const auto fraction = units - whole * static_cast<std::uint64_t>(scale);

    QString digits = QString::number(whole);
    const int minDigits = std::max(1, p.minIntegerDigits);
    if (digits.size() < minDigits)
        digits = QString(minDigits - digits.size(), QLatin1Char('0')) + digits;
    if (p.grouped) {
        // Inserting from the right leaves earlier positions in place: "1234567" becomes
        // "1234,567", then "1,234,567".
        for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
            digits.insert(i, groupSeparator);
    }

    QString decimals;
    if (p.decimals > 0) {
        // Padding restores the fraction's leading zeros (5 in two decimals reads "05"); trailing
        // zeros past the required ones are then dropped, so 50 reads "5" and the example gives
        // "1,234.5".
        decimals = QString::number(fraction).rightJustified(p.decimals, QLatin1Char('0'));
        while (decimals.size() > p.requiredDecimals && decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
    }

    QString out;
    // A value that rounds to zero gets no sign: -0.004 under "0.00" reads "0.00".
    if (negative && units != 0)
        out += QLatin1Char('-');
    out += digits;
    if (!decimals.isEmpty())
        out += decimalPoint + decimals;
    return out;
}

QString formatNumber(double value, const QString &pattern)
{
    const QLocale locale = QLocale::system();
    return formatNumber(value, pattern, locale.groupSeparator(), locale.decimalPoint());
}

std::string formatNumber(double value, const char *pattern)
{
    return formatNumber(value, QString::fromUtf8(pattern)).toStdString();
}

} // namespace TAV2020
