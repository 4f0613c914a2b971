// The two pictures the scanner draws: the icon itself, and the treated copy
// shown inside the lens (a negative squeezed into 38..216 with grey noise and
// white dots, cut to the icon's shape, washed light blue in the "Color" blend
// mode and ruled with half-transparent black lines every 2 points).
#pragma once

#include "services/program_images.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <array>
#include <functional>

class QPainter;

namespace ui_components::scanner_imaging {

// Uniform random numbers in [0, 1).
using Random = std::function<double()>;

inline const QColor kTint{117, 213, 255};
inline const QColor kScanLine{0, 0, 0, 128};
inline const QColor kRing{165, 245, 255};

// A transparent picture of `points` size at the given pixel density.
QImage makePicture(QSizeF points, qreal scale);

// The icon drawn over the whole picture; a transparent picture for none.
QImage renderBase(const ProgramImages::Picture &icon, QSizeF points, qreal scale);

// Entry i = (255 - i) * 0.7 + 38, truncated: 0 -> 216, 128 -> 126, 255 -> 38.
std::array<int, 256> colourTable();
// Maps red, green and blue of every pixel of an opaque picture through the table.
void applyColourTable(QImage &picture);

// 513 opaque grey pixels (64..191) at random pixel positions below `points`.
void addNoise(QImage &picture, QSizeF points, const Random &random);
// 31 white 3 x 3 dots at random distances and angles from the centre.
void addDots(QPainter &painter, QSizeF points, const Random &random);
// Fills the picture with `tint` in the "Color" blend mode: tint hue and
// saturation with the picture's luminosity, the plain tint where the picture is
// transparent. The result is opaque.
void colourBlend(QImage &picture, const QColor &tint);
// Lines 1 point high at y = 0, 2, 4, ... while y <= height.
void drawScanLines(QPainter &painter, QSizeF points);

// The treated picture made from the base picture.
QImage renderProcessed(const QImage &base, QSizeF points, qreal scale, const Random &random);

} // namespace ui_components::scanner_imaging
