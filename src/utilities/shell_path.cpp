/*
 * Quotes a path for /bin/sh by wrapping it in single quotes, inside which only the quote itself
 * needs handling.
 */
#include "utilities/shell_path.h"

namespace TAV2020 {

std::string shellPath(const std::string &path)
{
    std::string out;
    out.reserve(path.size() + 2);
    out += '\'';
    for (char c : path) {
        // Closes the quote, adds an escaped quote and reopens: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

QString shellPath(const QString &path)
{
    QString out = path;
    out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace TAV2020
