// Drawing helpers of the shared utility module: native images drawn and
// found by name, pin stripes, and whether the program should animate.
#pragma once

#include <QColor>

#include "native/object.h"

#include <QString>

class QPainter;

namespace TAV2020 {

// Draws the whole native image into the rectangle with the compositing
// operation (2: source over) and opacity fraction (0.0 to 1.0).
void drawNSImage(QPainter &surface, native::Handle image, double x, double y, double width, double height,
                 double fraction, int operation);

// A native image for a name: a named image (the program's own or a stand-in
// for a system image), an absolute file path, a path inside the program's
// resources, an image-name constant ("NSImageNameCaution"), or the name with
// its first "ImageName" removed. 0 when nothing matches.
native::Handle NSImageFromName(const QString &name);
// There are no system symbol images here: the image of the fallback name.
native::Handle NSImageWithSymbolNameAndFallBack(const QString &symbolName, const QString &accessibilityDescription,
                                                const QString &fallbackName);

// The faint horizontal lines across the main and donation windows: white at
// alpha 5. Where they run, the background is this over the window's colour.
QColor faintLineColor();

// Horizontal white lines (pen 2, transparency 250 on dark themes, 170
// otherwise) at y = offset mod 4 and every 4 points down to the surface's
// height.
void drawPinStripsForContent(QPainter &surface, qint64 offset);

// False when the desktop asks to reduce motion or the user default
// "animationDisabledForThisApplication" is true.
bool animationUse();

} // namespace TAV2020
