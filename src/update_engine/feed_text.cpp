/*
 * Finds invisible control characters in text and replaces each one with a visible "<U+XXXX>" mark.
 * The text is walked by code point, so a surrogate pair is judged whole.
 */
#include "update_engine/feed_text.h"

#include "platform_core/escaped_text.h"

namespace FeedText {

bool isHiddenControl(char32_t code)
{
    return code == 0x0085 || pcore::isHiddenCharacter(code);
}

char32_t codePointAt(const QString &text, qsizetype at, qsizetype *units)
{
    const QChar c = text.at(at);
    const bool pair = c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
    if (units)
        *units = pair ? 2 : 1;
    return pair ? QChar::surrogateToUcs4(c, text.at(at + 1)) : char32_t(c.unicode());
}

bool holdsHiddenControl(const QString &text)
{
    for (qsizetype at = 0, units = 1; at < text.size(); at += units)
        if (isHiddenControl(codePointAt(text, at, &units)))
            return true;
    return false;
}

QString shown(const QString &text)
{
    // Text with nothing to mark is returned as it is, without building a copy.
    if (!holdsHiddenControl(text))
        return text;
    QString out;
    out.reserve(text.size() + 64);
    for (qsizetype at = 0, units = 1; at < text.size(); at += units) {
        const char32_t code = codePointAt(text, at, &units);
        // The mark uses at least four upper-case hex digits: 0x85 gives "<U+0085>" and 0xE0041
        // gives "<U+E0041>".
        if (isHiddenControl(code))
            out += QStringLiteral("<U+%1>").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += text.mid(at, units);
    }
    return out;
}

} // namespace FeedText
