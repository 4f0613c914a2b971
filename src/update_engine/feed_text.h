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
// paragraph separators), and the line break U+0085.
bool isHiddenControl(char16_t c);

// The text with each of them replaced by its mark; other text as it is.
QString shown(const QString &text);

} // namespace FeedText
