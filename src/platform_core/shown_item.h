// How the administrator retry names the item it acts on, in the command line
// that the authentication dialog shows: its path as one argument of readable
// text, and its owner. The window writes both and adminretry accepts only
// what the window would have written, so that the dialog shows no disguised
// spelling of a path and no owner but the item's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pcore {

// The path as shown: a byte that is not part of UTF-8 text, "%", a control
// character (C0, DEL, C1) and a character that ends a line or is an
// invisible direction or format control (pcore::breaksOrHidesText) are
// written as %XX, one per byte, with upper-case digits; everything else
// stays as it is (a backslash too: only "%" starts an escape here).
std::string shownPath(std::string_view bytes);
// The bytes of a path as shown; nothing when an escape is malformed or
// stands where shownPath would not have written one (%6D for "m", %2F for
// "/", %2f for "%2F"), so that one path has one spelling.
std::optional<std::string> pathFromShown(std::string_view shown);

// Whether text may stand as it is in the command line the dialog shows:
// UTF-8 text with no control character (C0, DEL, C1) and no character that
// ends a line or is an invisible direction or format control. Every
// argument of the administrator retry is such text.
bool isPlainText(std::string_view text);

// The owner as shown: the user's name when it has one of letters, digits,
// ".", "_" and "-" (a "$" at its end allowed), else the number.
std::string ownerLabel(uid_t uid);
// Whether text is spelt as ownerLabel spells some owner (a name of those
// characters, or a number without a sign or a leading zero).
bool isOwnerSpelling(std::string_view text);

} // namespace pcore
