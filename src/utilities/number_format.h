// Numbers as text through a digit pattern: "0" a digit always written, "#" a
// digit written only where the number has one, "," thousands grouping of the
// integer part, "." the decimal point followed by the decimals to show.
// The number is rounded (half away from zero) to the last digit shown. At
// least one integer digit is always written, so 0 under "###" reads "0".
#pragma once

#include <QString>
#include <string>

namespace TAV2020 {

// With the system's grouping separator and decimal point.
QString formatNumber(double value, const QString &pattern);
// With the given separators.
QString formatNumber(double value, const QString &pattern, const QString &groupSeparator,
                     const QString &decimalPoint);
// UTF-8 form of the first overload, for byte-string callers.
std::string formatNumber(double value, const char *pattern);

} // namespace TAV2020
