#include "update_engine/feed_text.h"

#include "platform_core/escaped_text.h"

#include <algorithm>

namespace FeedText {

bool isHiddenControl(char16_t c)
{
    return c == 0x0085 || pcore::isHiddenCharacter(c);
}

QString shown(const QString &text)
{
    const auto hidden = [](QChar c) { return isHiddenControl(c.unicode()); };
    if (std::none_of(text.begin(), text.end(), hidden))
        return text;
    QString out;
    out.reserve(text.size() + 64);
    for (const QChar c : text) {
        if (hidden(c))
            out += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

} // namespace FeedText
