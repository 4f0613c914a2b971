// How the administrator retry names the owner of the item it acts on, in the
// command line that the authentication dialog shows (its path is written as
// platform_core/retry_arguments.h says). The window writes it and adminretry
// accepts only what the window would have written, so that the dialog shows
// no owner but the item's own.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace pcore {

// The owner as shown: the user's name when it has one of letters, digits,
// ".", "_" and "-" (a "$" at its end allowed), else the number.
std::string ownerLabel(uid_t uid);
// Whether text is spelt as ownerLabel spells some owner (a name of those
// characters, or a number without a sign or a leading zero).
bool isOwnerSpelling(std::string_view text);

} // namespace pcore
