/*
 * Copies a path, putting a backslash before each byte listed in a compile-time table of blanks and
 * punctuation; all other bytes pass unchanged.
 */
#include "reset_helper/escape_posix_path.h"

#include <array>

namespace TAV2020 {

namespace {

constexpr std::array<bool, 256> escapeSet()
{
    std::array<bool, 256> set{};
    for (unsigned char c : std::string_view(" !\"#$%&'()*,:;<=>?[\\]`{|}~"))
        set[c] = true;
    return set;
}

} // namespace

std::string escapePOSIXPath(std::string_view path)
{
    static constexpr std::array<bool, 256> set = escapeSet();
    std::string out;
    out.reserve(path.size() + 8);
    // Reading bytes as unsigned keeps each index within 0 to 255, so bytes above 127 stay in
    // range.
    for (unsigned char c : path) {
        if (set[c])
            out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

} // namespace TAV2020
