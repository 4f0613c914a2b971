// A name as every text of the programs shows it, and the path of the
// administrator retry's command line: UTF-8 text without a control or a
// hidden character, which reads back to the name byte for byte, one
// spelling for each name.
#include "common/fuzz_check.h"
#include "platform_core/escaped_text.h"
#include "platform_core/retry_arguments.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Whether the text holds, raw, a C0 control or DEL other than those `kept`.
bool holdsControl(std::string_view text, std::string_view kept)
{
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 || c == 0x7F) && kept.find(c) == std::string_view::npos)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view name(reinterpret_cast<const char *>(data), size);

    const std::string shown = pcore::escapedText(name);
    FUZZ_REQUIRE(pcore::isPlainText(shown));
    FUZZ_REQUIRE(shown.find('"') == std::string::npos || name.find('"') != std::string_view::npos);
    FUZZ_REQUIRE(pcore::textFromEscaped(shown) == std::string(name));
    if (const std::optional<std::string> bytes = pcore::textFromEscaped(name))
        FUZZ_REQUIRE(pcore::escapedText(*bytes) == name);

    // Composed text keeps its quoting, and its lines, and nothing else raw.
    FUZZ_REQUIRE(!holdsControl(pcore::escapedText(name, pcore::Kept::quoting), ""));
    FUZZ_REQUIRE(!holdsControl(pcore::escapedText(name, pcore::Kept::lines), "\n\t"));

    // The retry's path argument: one argument of plain text that reads back
    // as the path, one spelling for each path.
    const std::string argument = pcore::pathArgument(name);
    FUZZ_REQUIRE(pcore::isPlainText(argument));
    FUZZ_REQUIRE(pcore::pathFromArgument(argument) == std::string(name));
    if (const std::optional<std::string> path = pcore::pathFromArgument(name))
        FUZZ_REQUIRE(pcore::pathArgument(*path) == name);
    return 0;
}
