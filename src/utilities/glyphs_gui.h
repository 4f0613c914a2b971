// Texts as a font can draw them: marks the font has no picture for are left
// out, so that no empty box stands in their place, and names too long for
// their room are shortened in the middle.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace TAV2020 {

// The text without the characters that the font has no glyph for; when any
// was left out, without the blanks that then stand at either end.
QString withGlyphsOf(const QString &text, const QFont &font);

// A shown name (spelt as pcore::escapedText spells it, or a text holding
// such names) shortened in its middle with an ellipsis to at most width
// pixels. It is cut only between whole units: an escape (\xHH, \\, \",
// \n, \r, \t), the escapes of one hidden character's bytes, or one
// character as a reader sees it, so that each side of the ellipsis reads as
// it does in the whole name. The text stays as it is when it fits; it is
// empty when not even the ellipsis fits.
QString elidedName(const QString &shown, const QFontMetrics &metrics, int width);

// Every word (a run without blanks) wider than width points is shortened in
// its middle with an ellipsis (elidedName), so that word wrapping can fit the
// text into that width. The text stays as it is when every word fits.
QString fitWords(const QString &text, const QFont &font, int width);

} // namespace TAV2020
