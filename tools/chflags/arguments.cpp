/*
 * Reads the chflags command line into Options. Single-letter options may be clustered, and -u
 * takes its user id either joined to it or as the next argument. After the options come a
 * comma-separated flag list and at least one file. uchg and schg both mean FS_IMMUTABLE_FL, uappnd
 * and sappnd both mean FS_APPEND_FL, and a "no" prefix clears the bit instead. Failures come back
 * as text, with the user's words escaped.
 */
#include "chflags/arguments.h"

#include "platform_core/escaped_text.h"
#include "platform_core/tree_rules.h"

#include <linux/fs.h>
#include <utility>

namespace chflagstool {

std::string readFlags(std::string_view list, Change &change)
{
    static const std::pair<std::string_view, int> names[] = {
        {"uchg", FS_IMMUTABLE_FL}, {"schg", FS_IMMUTABLE_FL},
        {"uappnd", FS_APPEND_FL},  {"sappnd", FS_APPEND_FL},
    };
    std::size_t start = 0;
    // Using <= lets an empty list or a trailing comma yield an empty word, which fails as an
    // invalid flag. "uchg," gives "uchg" and then "".
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string_view word = list.substr(start, end - start);
        const bool negate = word.substr(0, 2) == "no";
        const std::string_view name = negate ? word.substr(2) : word;
        int bit = 0;
        for (const auto &[n, b] : names)
            if (name == n)
                bit = b;
        if (bit == 0)
            return "invalid flag: " + pcore::escapedText(word);
        // Each word also takes its bit out of the opposite mask, so the later word wins:
        // "uchg,nouchg" leaves the bit in `clear` only.
        if (negate) {
            change.clear |= bit;
            change.set &= ~bit;
        } else {
            change.set |= bit;
            change.clear &= ~bit;
        }
        start = end + 1;
    }
    return {};
}

std::string readArguments(const std::vector<std::string_view> &args, Options &o)
{
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // A lone "-" or any word not starting with '-' ends the options and is read as the flag
        // list.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const char c = arg[k];
            if (c == 'R') {
                o.recursive = true;
            } else if (c == 'H') {
                o.follow = Follow::CommandLine;
            } else if (c == 'L') {
                o.follow = Follow::All;
            } else if (c == 'P') {
                o.follow = Follow::None;
            } else if (c == 'u') {
                // The rest of the argument, or the next one.
                const bool joined = k + 1 < arg.size();
                if (!joined && i + 1 >= args.size())
                    return "-u needs a user id";
                const std::string text(joined ? arg.substr(k + 1) : args[++i]);
                if (text.find('\0') != std::string::npos || !pcore::parseUserId(text.c_str(), o.resetFor))
                    return "-u needs a user id";
                // -u has used the rest of this argument, so no more letters are read from it.
                break;
            } else {
                return "unknown option -" + pcore::escapedText(std::string_view(&c, 1));
            }
        }
    }
    // -H, -L and -P only count together with -R.
    if (!o.recursive)
        o.follow = Follow::None;
    // At least the flag list and one file must remain.
    if (args.size() < i + 2)
        return "usage";
    if (std::string why = readFlags(args[i], o.change); !why.empty())
        return why;
    o.files.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
    return {};
}

} // namespace chflagstool
