// The native drawing bracket: native drawing (colours, rectangle fills,
// images) goes into a QPainter between beginNSDrawing and endNSDrawing.
#pragma once

class QPainter;

namespace TAV2020 {

// Makes the painter the current native drawing context unless it already is;
// true when it changed the context, and only then must endNSDrawing follow.
// Coordinates stay the painter's (y down); flipped is kept on the context.
bool beginNSDrawing(QPainter &surface, bool flipped);
// Restores the context that was current before the matching beginNSDrawing.
// The surface is not used.
void endNSDrawing(QPainter &surface);

} // namespace TAV2020
