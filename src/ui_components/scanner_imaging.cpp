/*
 * Builds the scanner's two pictures. renderBase paints the icon into a transparent premultiplied
 * picture. renderProcessed passes that base through a fixed chain: white backing, grey noise, the
 * inverting colour table, white dots, a clip to the base's coverage, a Color-mode tint, then scan
 * lines. The random source is called in a fixed order, so a seeded source gives the same picture
 * again.
 */
#include "ui_components/scanner_imaging.h"

#include "utilities/geometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui_components::scanner_imaging {

namespace {

struct Rgb {
    double r, g, b;
};

double lum(const Rgb &c)
{
    // These are the luminosity weights of the Color blend mode; white (1, 1, 1) gives 1.0.
    return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
}

// Pulls channels outside 0..1 toward the luminosity while keeping it. For example, (1.2, 0.6, 0.6)
// has l 0.78 and x 1.2; each channel's distance from l is scaled by 0.22/0.42 ≈ 0.52, giving (1.0,
// 0.69, 0.69).
Rgb clipColour(Rgb c)
{
    const double l = lum(c);
    const double n = std::min({c.r, c.g, c.b});
    const double x = std::max({c.r, c.g, c.b});
    auto scale = [&](double v) {
        if (n < 0)
            v = l + (v - l) * l / (l - n);
        if (x > 1)
            v = l + (v - l) * (1 - l) / (x - l);
        return v;
    };
    return {scale(c.r), scale(c.g), scale(c.b)};
}

Rgb setLum(const Rgb &c, double l)
{
    const double d = l - lum(c);
    // Adding the same amount to every channel reaches luminosity l but can leave the 0..1 range,
    // hence the clip.
    return clipColour({c.r + d, c.g + d, c.b + d});
}

int channel(double v)
{
    return std::clamp(int(std::lround(v * 255.0)), 0, 255);
}

} // namespace

QImage makePicture(QSizeF points, qreal scale)
{
    // The pixel size is rounded up so fractional point sizes are covered: 100.3 points at ratio 2
    // gives 201 pixels.
    const QSize pixels(int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale)));
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    return picture;
}

QImage renderBase(const ProgramImages::Picture &icon, QSizeF points, qreal scale)
{
    QImage base = makePicture(points, scale);
    QPainter painter(&base);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    icon.draw(painter, QRectF(QPointF(0, 0), points));
    return base;
}

std::array<int, 256> colourTable()
{
    std::array<int, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = int((255 - i) * 0.7 + 38);
    return table;
}

void applyColourTable(QImage &picture)
{
    const auto table = colourTable();
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p));
        }
    }
}

void addNoise(QImage &picture, QSizeF points, const Random &random)
{
    // The inclusive bound gives 513 samples, each drawing value, x and y in that order; valid()
    // drops any position outside the image.
    for (int k = 0; k <= 512; ++k) {
        const int v = int(random() * 128 + 64);
        const int x = int(points.width() * random());
        const int y = int(points.height() * random());
        if (picture.valid(x, y))
            picture.setPixel(x, y, qRgb(v, v, v));
    }
}

void addDots(QPainter &painter, QSizeF points, const Random &random)
{
    const double half = points.width() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (int k = 0; k <= 30; ++k) {
        // Each dot's top-left corner sits up to half the width away from the centre (half, half),
        // at 0 to 359 degrees.
        const double d = half * random();
        const double angle = random() * 359;
        const QPointF p = TAV2020::NSPointFromCenter(half, half, d, angle);
        painter.drawEllipse(QRectF(p, QSizeF(3, 3)));
    }
}

void colourBlend(QImage &picture, const QColor &tint)
{
    const Rgb source{tint.redF(), tint.greenF(), tint.blueF()};
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = line[x];
            const double alpha = qAlpha(p) / 255.0;
            Rgb blended = source;
            // Fully transparent pixels get the plain tint. Partly covered pixels mix the tint with
            // the Color-mode result by coverage, so every output pixel is opaque.
            if (alpha > 0) {
                // Premultiplied back to the colour itself.
                const Rgb backdrop{qRed(p) / 255.0 / alpha, qGreen(p) / 255.0 / alpha,
                                   qBlue(p) / 255.0 / alpha};
                const Rgb mixed = setLum(source, lum(backdrop));
                blended = {(1 - alpha) * source.r + alpha * mixed.r,
                           (1 - alpha) * source.g + alpha * mixed.g,
                           (1 - alpha) * source.b + alpha * mixed.b};
            }
            line[x] = qRgb(channel(blended.r), channel(blended.g), channel(blended.b));
        }
    }
}

void drawScanLines(QPainter &painter, QSizeF points)
{
    for (int y = 0; y <= points.height(); y += 2)
        painter.fillRect(QRectF(0, y, points.width(), 1), kScanLine);
}

QImage renderProcessed(const QImage &base, QSizeF points, qreal scale, const Random &random)
{
    const QRectF whole(QPointF(0, 0), points);
    QImage processed = makePicture(points, scale);
    {
        QPainter painter(&processed);
        // The white backing makes the icon's transparent areas white before inversion, where the
        // table sends them to 38.
        painter.fillRect(whole, Qt::white);
        painter.drawImage(whole, base);
    }
    addNoise(processed, points, random);
    applyColourTable(processed);
    {
        QPainter painter(&processed);
        painter.setRenderHint(QPainter::Antialiasing);
        addDots(painter, points, random);
    }

    // The treated pixels only where the icon has coverage.
    QImage shape = makePicture(points, scale);
    {
        QPainter painter(&shape);
        painter.drawImage(whole, base);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.drawImage(whole, processed);
    }
    processed = shape;

    // Pixels left transparent by the clip come out as the plain tint here. Only the lens clip in
    // paintEvent limits what shows.
    colourBlend(processed, kTint);
    {
        QPainter painter(&processed);
        drawScanLines(painter, points);
    }
    return processed;
}

} // namespace ui_components::scanner_imaging
