/*
 * Brackets native drawing around a QPainter: beginNSDrawing saves the native graphics state and
 * installs a context over the painter, and endNSDrawing restores that saved state, so each true
 * begin needs exactly one end.
 */
#include "utilities/drawing_bracket_gui.h"

#include "native/appkit_graphics_context.h"

namespace TAV2020 {

bool beginNSDrawing(QPainter &surface, bool flipped)
{
    native::NSGraphicsContext *current = native::NSGraphicsContext::currentContext();
    // When the painter is already current, an enclosing bracket owns the saved state, so nothing
    // is saved here.
    if (current && current->painter() == &surface)
        return false;
    native::NSGraphicsContext::saveGraphicsState();
    auto context = native::NSGraphicsContext::graphicsContextWithPainter(&surface, flipped);
    native::NSGraphicsContext::setCurrentContext(context.get());
    return true;
}

void endNSDrawing(QPainter &)
{
    native::NSGraphicsContext::restoreGraphicsState();
}

} // namespace TAV2020
