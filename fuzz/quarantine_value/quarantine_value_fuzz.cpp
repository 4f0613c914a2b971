// The quarantine attribute's value as the item report and Get Info read it
// (anyone can write it): no overflow, and when it is read, its texts are
// plain text that reads back to the value's own fields, byte for byte.
#include "common/fuzz_check.h"
#include "inspection/item_facts.h"
#include "platform_core/escaped_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view value(reinterpret_cast<const char *>(data), size);
    const std::optional<inspection::QuarantineFacts> facts = inspection::quarantineFacts(value);
    if (!facts)
        return 0;
    // flags;time;agent;event identifier: the fields after the second ';'.
    std::string fields[2];
    std::size_t start = value.find(';');
    start = start == std::string_view::npos ? value.size() : value.find(';', start + 1);
    for (std::string &field : fields) {
        if (start == std::string_view::npos || start >= value.size())
            break;
        const std::size_t end = value.find(';', start + 1);
        field = std::string(value.substr(start + 1, (end == std::string_view::npos ? value.size() : end) - start - 1));
        start = end;
    }
    const QString texts[2] = {facts->agentName, facts->eventIdentifier};
    for (int i = 0; i < 2; ++i) {
        const std::string shown = texts[i].toStdString();
        FUZZ_REQUIRE(pcore::isPlainText(shown));
        FUZZ_REQUIRE(pcore::textFromEscaped(shown) == fields[i]);
    }
    return 0;
}
