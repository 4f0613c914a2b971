// The command line of the administrator retry, read and checked before
// anything runs:
//
//   adminretry --pid PID --folder FD --item FD --user UID STEP... --owner OWNER -- "PATH"
//
// The authentication dialog shows it as it is, so what it shows is all that
// may run: each option comes once, one path follows "--", no argument holds
// a control character, a character Unicode marks as invisible or bytes that
// are not UTF-8 (escapedText would write each as an escape), a number is
// spelt as wholeNumber reads one, the owner is spelt as ownerLabel spells
// one (never starting with "-", so no option passes for it), and the path is written as pathArgument
// writes it, in double quotes, so that a path holding blanks or " -- " reads
// as one argument.
#pragma once

#include "platform_core/reset_commands.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pcore {

// The path as the dialog shows it: in double quotes, escaped as
// escapedText writes a name.
std::string pathArgument(std::string_view bytes);
// The bytes of a path argument; nothing unless pathArgument writes it so.
std::optional<std::string> pathFromArgument(std::string_view shown);

struct RetryArguments {
    long long pid = -1, folder = -1, item = -1, user = -1;
    std::vector<ResetStep> steps;
    std::string owner;
    std::string folderPath; // the path without its last name ("/" for an item at the root)
    std::string name;       // the item's name in that folder
};

// The arguments (the program's name left out) as values, or the one line
// that says why they are refused.
struct ReadRetryArguments {
    std::optional<RetryArguments> arguments;
    std::string refusal;
};
ReadRetryArguments readRetryArguments(const std::vector<std::string_view> &args);

// Whether text is a whole number of 1 to 13 digits (no sign, no zero before
// it: "0" is zero), with its value; value is left alone otherwise.
bool wholeNumber(std::string_view text, long long &value);

} // namespace pcore
