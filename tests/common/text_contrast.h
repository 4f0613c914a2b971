// The contrast of text as it was drawn: measured on the pixels of a grabbed
// widget, not on the colours the code asked for.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace tmtest {

struct TextContrast {
    QColor text;       // the text's full colour: the pixel farthest from its row's background
    QColor background; // the background behind the text that is nearest to that colour
    double ratio = 1;  // their contrast, 1 to 21; 1 when no text was found
};

inline double relativeLuminance(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

inline double contrastOf(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each row's commonest colour is its background (a gradient changes it from
// row to row); a row holds text when a pixel differs from it by more than
// 1.5:1. The text colour is the one of highest contrast in the area, and the
// ratio is its contrast to the worst of the backgrounds of the rows with text.
inline TextContrast measureTextContrast(const QImage &picture, QRect area = QRect())
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    TextContrast result;
    QList<QColor> textRows;
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QHash<QRgb, int> counts;
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
        QRgb common = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                common = it.key();
            }
        const QColor background(common);
        bool hasText = false;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel(image.pixel(x, y));
            const double c = contrastOf(pixel, background);
            hasText = hasText || c > 1.5;
            if (c > best) {
                best = c;
                result.text = pixel;
            }
        }
        if (hasText)
            textRows << background;
    }
    if (textRows.isEmpty())
        return result;
    result.background = textRows.first();
    result.ratio = contrastOf(result.text, result.background);
    for (const QColor &background : textRows) {
        const double c = contrastOf(result.text, background);
        if (c < result.ratio) {
            result.ratio = c;
            result.background = background;
        }
    }
    return result;
}

} // namespace tmtest
