/*
 * Reads the xattr tool's command line into Options and turns hex text into bytes. readArguments
 * takes option letters and -u as they come and gathers every other argument as an operand. It then
 * gives the operands out in order: an attribute name for print, write and remove, a value for
 * write, and the rest as files. It answers an empty string when all is whole, or the first problem
 * as one line.
 */
#include "xattr/arguments.h"

#include "platform_core/escaped_text.h"
#include "platform_core/tree_rules.h"

#include <cstddef>

namespace xattrtool {

bool parseHex(std::string_view text, std::string &bytes)
{
    bytes.clear();
    // Holds the first digit of a pair still waiting for its partner, or -1 when no digit is
    // pending.
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        if (high < 0) {
            high = v;
        } else {
            // For example, "4a" gives high 4 and v 10, so the byte is 4*16+10 = 74.
            bytes += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    // An odd count of digits, such as "abc", leaves half a byte pending and is refused.
    return high < 0;
}

std::string readArguments(const std::vector<std::string_view> &args, Options &o)
{
    int actions = 0;
    bool optionsEnded = false;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-", anything not starting with '-', and every argument after "--" are operands.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // -u is known only as the first letter of its argument, so "-lu" is refused as an unknown
        // option. The id may be joined ("-u1000") or be the next argument.
        if (arg[1] == 'u') {
            // -u uid: the user the reset is for (tree rules).
            const bool joined = arg.size() > 2;
            if (!joined && i + 1 >= args.size())
                return "-u needs a user id";
            const std::string text(joined ? arg.substr(2) : args[++i]);
            // A NUL inside the text would cut c_str() short, so text holding one is refused.
            if (text.find('\0') != std::string::npos || !pcore::parseUserId(text.c_str(), o.resetFor))
                return "-u needs a user id";
            continue;
        }
        // Letters may be grouped, as in "-lrx".
        for (const char c : arg.substr(1)) {
            switch (c) {
            case 'l': o.longFormat = true; break;
            case 'r': o.recursive = true; break;
            case 's': o.noFollow = true; break;
            case 'x': o.hex = true; break;
            // Every action letter counts, repeats included, so "-pp" is refused as more than one
            // action.
            case 'p': o.action = Action::print; ++actions; break;
            case 'w': o.action = Action::write; ++actions; break;
            case 'd': o.action = Action::remove; ++actions; break;
            case 'c': o.action = Action::clear; ++actions; break;
            default:
                return "unknown option -" + pcore::escapedText(std::string_view(&c, 1));
            }
        }
    }
    if (actions > 1)
        return "only one of -p, -w, -d and -c may be given";
    std::size_t next = 0;
    const bool needsName = o.action == Action::print || o.action == Action::write || o.action == Action::remove;
    if (needsName) {
        if (next >= operands.size())
            return "an attribute name is required";
        o.name = operands[next++];
        if (o.name.empty())
            return "an attribute name must not be empty";
    }
    if (o.action == Action::write) {
        if (next >= operands.size())
            return "a value is required";
        o.value = operands[next++];
        std::string bytes;
        // The value is turned into bytes only with -x; otherwise it is written as typed.
        if (o.hex && !parseHex(o.value, bytes))
            return "the value is not hexadecimal";
        if (o.hex)
            o.value = bytes;
    }
    // next has passed the name and value, so whatever operands remain are the files.
    o.files.assign(operands.begin() + static_cast<std::ptrdiff_t>(next), operands.end());
    if (o.files.empty())
        return "no file given";
    return {};
}

} // namespace xattrtool
