// Which characters a shown name writes as escapes: the ranges made from
// Unicode's own data (hidden_characters.inc, written by
// scripts/generate-hidden-characters.py), looked up by binary search.
#include "platform_core/escaped_text.h"

#include <algorithm>
#include <iterator>

namespace pcore {

namespace {

struct Range {
    char32_t first, last;
};

#include "platform_core/hidden_characters.inc"

} // namespace

const char *const kHiddenCharactersUnicodeVersion = kUnicodeVersion;

bool isHiddenCharacter(char32_t code)
{
    const auto after = std::upper_bound(std::begin(kHidden), std::end(kHidden), code,
                                        [](char32_t c, const Range &r) { return c < r.first; });
    return after != std::begin(kHidden) && code <= std::prev(after)->last;
}

} // namespace pcore
