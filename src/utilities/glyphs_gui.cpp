#include "utilities/glyphs_gui.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <vector>

namespace TAV2020 {

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// How many characters the escape that starts at `at` spans (1 for a
// backslash that starts none).
qsizetype escapeLength(const QString &text, qsizetype at)
{
    if (at + 1 >= text.size())
        return 1;
    const QChar next = text[at + 1];
    if (next == u'x')
        return at + 3 < text.size() && isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]) ? 4 : 1;
    return next == u'\\' || next == u'"' || next == u'n' || next == u'r' || next == u't' ? 2 : 1;
}

// The byte a \xHH escape at `at` stands for, or -1 when none starts there.
int escapedByte(const QString &text, qsizetype at)
{
    if (text[at] != u'\\' || escapeLength(text, at) != 4 || text[at + 1] != u'x')
        return -1;
    return text.mid(at + 2, 2).toInt(nullptr, 16);
}

// How many bytes the UTF-8 character whose first byte is `lead` has (1 when
// it starts none), and the range its second byte must lie in.
int utf8Length(int lead, int &secondLow, int &secondHigh)
{
    secondLow = 0x80;
    secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
        return 4;
    }
    return 1;
}

// How many characters the escapes from `at` span when they spell the bytes
// of one UTF-8 character (a hidden character is shown so), else 0.
qsizetype escapedCharacterLength(const QString &text, qsizetype at)
{
    int low = 0;
    int high = 0;
    const int bytes = utf8Length(escapedByte(text, at), low, high);
    if (bytes == 1)
        return 0;
    for (int i = 1; i < bytes; ++i) {
        const qsizetype next = at + 4 * i;
        const int byte = next < text.size() ? escapedByte(text, next) : -1;
        if (byte < low || byte > high)
            return 0;
        low = 0x80;
        high = 0xBF;
    }
    return 4 * bytes;
}

// The places the text may be cut, first to last (0 and its length among
// them): the ends of its graphemes that lie outside every escape, and
// outside the escapes of one character's bytes. Escapes are read from the
// start, so that \\x41 is an escaped backslash and x41.
std::vector<qsizetype> unitEnds(const QString &text)
{
    std::vector<bool> insideEscape(std::size_t(text.size()) + 1, false);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = 1;
        if (text[at] == u'\\') {
            const qsizetype character = escapedCharacterLength(text, at);
            length = character > 0 ? character : escapeLength(text, at);
        }
        for (qsizetype i = at + 1; i < at + length; ++i)
            insideEscape[std::size_t(i)] = true;
        at += length;
    }
    std::vector<qsizetype> ends;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at != -1; at = graphemes.toNextBoundary())
        if (!insideEscape[std::size_t(at)])
            ends.push_back(at);
    return ends;
}

} // namespace

QString elidedName(const QString &shown, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(shown) <= width)
        return shown;
    const QString ellipsis = metrics.inFont(QChar(0x2026)) ? QString(QChar(0x2026)) : QStringLiteral("...");
    const std::vector<qsizetype> ends = unitEnds(shown);
    // The name keeps ends[head] characters before the ellipsis and those
    // from ends[tail] on after it.
    std::size_t head = 0;
    std::size_t tail = ends.size() - 1;
    const auto joined = [&](std::size_t h, std::size_t t) {
        return shown.left(ends[h]) + ellipsis + shown.mid(ends[t]);
    };
    const auto fits = [&](std::size_t h, std::size_t t) { return metrics.horizontalAdvance(joined(h, t)) <= width; };
    if (!fits(head, tail))
        return QString();
    // A unit more on the narrower side while one fits, else on the other.
    while (head + 1 < tail) {
        const bool headFirst =
            metrics.horizontalAdvance(shown.left(ends[head])) <= metrics.horizontalAdvance(shown.mid(ends[tail]));
        const bool headFits = fits(head + 1, tail);
        const bool tailFits = fits(head, tail - 1);
        if (headFits && (headFirst || !tailFits))
            ++head;
        else if (tailFits)
            --tail;
        else
            break;
    }
    return joined(head, tail);
}

QString withGlyphsOf(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    QString kept;
    bool left = false;
    const QList<uint> points = text.toUcs4();
    for (const uint point : points) {
        if (point < 0x20 || QChar::isSpace(point) || metrics.inFontUcs4(point))
            kept.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&point), 1));
        else
            left = true;
    }
    return left ? kept.trimmed() : text;
}

QString fitWords(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    static const QRegularExpression word(QStringLiteral("[^\\s]+"));
    QString result;
    qsizetype done = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        result += text.mid(done, m.capturedStart() - done);
        const QString w = m.captured();
        result += metrics.horizontalAdvance(w) > width ? elidedName(w, metrics, width) : w;
        done = m.capturedEnd();
    }
    result += text.mid(done);
    return result;
}

} // namespace TAV2020
