// AppKit and Metal bridge functions: font weights and system font names,
// image scaling and copying, file-type icons, and the graphics device name.
// Images returned are autoreleased. Main thread only.
#pragma once

#include "native/object.h"

#include <QString>

namespace AppKit {

// The weight of a named font-weight constant ("NSFontWeightMedium"); 0 when
// there is no such constant.
double NSFontWeight(const QString &weightName);
// The PostScript-style name of the system font at that size and weight
// (monospaced digits asked for when the flag is set).
QString NSFontSystemFontName(const QString &weightName, float size, bool monospacedDigits);

// Scales the image's size by min(largestWidth / width, largestHeight /
// height): it fits the box with its proportions kept, growing or shrinking.
// An image without a size is left alone.
void NSImageScaleToSize(native::Handle image, double largestWidth, double largestHeight);
// A new image of the same size sharing the source's representations.
native::Handle NSImageClone(native::Handle image);

// The icon of a classic four-character type code ("unfs" or "'unfs'").
native::Handle NSImageForClassicIcon(const QString &code);
// The icon of a file type: a name extension ("txt"), a type identifier
// ("public.folder") or a classic code in single quotes. The desktop's icon
// theme gives it; the program's own generic icons serve where the theme has
// none.
native::Handle NSImageForFileType(const QString &fileType);

} // namespace AppKit

namespace Metal {

// The device's name; empty for nil.
QString MTLDevice_name(native::Handle device);

} // namespace Metal
