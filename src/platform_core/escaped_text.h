// How a name shows in every text of the programs: kthelper's and the tools'
// lines, adminretry's refusals and the path its dialog shows, and the
// window's log, summary, item report and message boxes. A name shown this
// way is UTF-8 text in which nothing is invisible: it cannot start a line of
// its own, end a quoted name early, turn a line around, hide a character or
// pass for another name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pcore {

// Whether a text engine would hide the character, break a line at it, draw
// it as nothing or as the box of a missing glyph, or take it for a blank, a
// separator or a quote: what Unicode marks as default-ignorable, a format
// character (Cf), a line or paragraph separator (Zl, Zp), a noncharacter,
// private use (Co) or unassigned (Cn); U+FFFC; a blank other than the space
// (White_Space, and U+2800); and the look-alikes of "/", "\" and '"' that
// Unicode's confusables data lists (letters of a script left out). A table
// made from Unicode's own data by scripts/generate-hidden-characters.py.
bool isHiddenCharacter(char32_t code);
// The version of that database ("15.0.0").
extern const char *const kHiddenCharactersUnicodeVersion;

// What of composed text stays as it is.
enum class Kept {
    nothing, // a name: all below is escaped
    quoting, // a line whose names were escaped already: its backslashes and double quotes stay
    lines,   // text of such lines: its line feeds and tabs stay as well
};

// Text as it shows: a control character (C0, DEL, C1) as \n, \r, \t or
// \xHH, a byte that is not part of UTF-8 as \xHH, each byte of a hidden
// character (isHiddenCharacter) as \xHH, a backslash as \\ and a double
// quote as \" (hex digits upper-case). All else stays.
std::string escapedText(std::string_view bytes, Kept kept = Kept::nothing);

// The bytes of a name shown by escapedText; nothing when `shown` is not
// spelt exactly as escapedText spells some name (a malformed escape, one
// escapedText would not write, such as \x41 for "A", or a raw character it
// would have escaped), so that a name has one spelling.
std::optional<std::string> textFromEscaped(std::string_view shown);

// Whether text is UTF-8 without a control or hidden character: what
// escapedText leaves as it is, a backslash and a double quote included.
bool isPlainText(std::string_view text);

} // namespace pcore
