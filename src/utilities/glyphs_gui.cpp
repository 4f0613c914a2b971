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

// The places the text may be cut, first to last (0 and its length among
// them): the ends of its graphemes that lie outside every escape. Escapes
// are read from the start, so that \\x41 is an escaped backslash and x41.
std::vector<qsizetype> unitEnds(const QString &text)
{
    std::vector<bool> insideEscape(std::size_t(text.size()) + 1, false);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length = text[at] == u'\\' ? escapeLength(text, at) : 1;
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
