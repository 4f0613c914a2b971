// Texts that come from the update description or its server (a version, the
// notes, an address, a date) as the update window shows them, wherever it
// shows them: each character that turns, hides or breaks the text around it
// without being seen itself becomes a visible mark of its code point,
// "<U+202E>", so that a description cannot turn a headline around, hide
// part of a name or start a line of the log.
#pragma once

#include <QString>

namespace FeedText {

// The characters shown as marks: those that output lines escape as hidden
// (pcore::isHiddenCharacter: default-ignorable, format characters, line and
// paragraph separators), and the line break U+0085. A code point, so that
// one outside the first plane (a tag character, U+E0041) counts whole.
bool isHiddenControl(char32_t code);

// The code point at `at` of the text (a surrogate pair read whole, a lone
// surrogate as itself), with the number of UTF-16 units it takes.
char32_t codePointAt(const QString &text, qsizetype at, qsizetype *units = nullptr);

// Whether the text holds a character shown as a mark.
bool holdsHiddenControl(const QString &text);

// The text with each of them replaced by its mark; other text as it is.
QString shown(const QString &text);

} // namespace FeedText
