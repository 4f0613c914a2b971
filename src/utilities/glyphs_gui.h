// Texts as a font can draw them: marks the font has no picture for are left
// out, so that no empty box stands in their place, and names too long for
// their room are shortened in the middle.
#pragma once

#include <QFont>
#include <QString>

namespace TAV2020 {

// The text without the characters that the font has no glyph for; when any
// was left out, without the blanks that then stand at either end.
QString withGlyphsOf(const QString &text, const QFont &font);

// Every word (a run without blanks) wider than width points is shortened in
// its middle with an ellipsis, so that word wrapping can fit the text into
// that width. The text stays as it is when every word fits.
QString fitWords(const QString &text, const QFont &font, int width);

} // namespace TAV2020
