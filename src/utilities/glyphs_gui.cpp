#include "utilities/glyphs_gui.h"

#include <QFontMetrics>
#include <QRegularExpression>

namespace TAV2020 {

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
        result += metrics.horizontalAdvance(w) > width ? metrics.elidedText(w, Qt::ElideMiddle, width) : w;
        done = m.capturedEnd();
    }
    result += text.mid(done);
    return result;
}

} // namespace TAV2020
