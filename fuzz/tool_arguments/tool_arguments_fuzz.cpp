// The command lines of the xattr and chflags tools (arguments split at NUL
// bytes, as argv never holds one): refused with one line of plain text, or
// read whole: xattr has its files, and a name for the actions that need one,
// and -w -x the value's bytes from its hex; chflags has its files, flags it
// only sets or only clears, and follows no link without -R.
#include "common/fuzz_arguments.h"
#include "common/fuzz_check.h"
#include "chflags/arguments.h"
#include "platform_core/escaped_text.h"
#include "xattr/arguments.h"

#include <linux/fs.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string_view> args = fuzzArguments(data, size);

    xattrtool::Options x;
    const std::string xWhy = xattrtool::readArguments(args, x);
    FUZZ_REQUIRE(pcore::isPlainText(xWhy));
    if (xWhy.empty()) {
        FUZZ_REQUIRE(!x.files.empty());
        const bool named = x.action == xattrtool::Action::print || x.action == xattrtool::Action::write ||
                           x.action == xattrtool::Action::remove;
        FUZZ_REQUIRE(named == !x.name.empty());
        if (x.action == xattrtool::Action::write && x.hex) {
            // The value given is hex of the bytes kept, read back.
            std::string again;
            std::string hex;
            static const char digits[] = "0123456789abcdef";
            for (const char c : x.value) {
                hex += digits[static_cast<unsigned char>(c) >> 4];
                hex += digits[static_cast<unsigned char>(c) & 0xF];
            }
            FUZZ_REQUIRE(xattrtool::parseHex(hex, again) && again == x.value);
        }
    }

    chflagstool::Options c;
    const std::string cWhy = chflagstool::readArguments(args, c);
    FUZZ_REQUIRE(pcore::isPlainText(cWhy));
    if (cWhy.empty()) {
        FUZZ_REQUIRE(!c.files.empty());
        FUZZ_REQUIRE((c.change.set & c.change.clear) == 0);
        FUZZ_REQUIRE(((c.change.set | c.change.clear) & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0);
        FUZZ_REQUIRE((c.change.set | c.change.clear) != 0);
        FUZZ_REQUIRE(c.recursive || c.follow == chflagstool::Follow::None);
    }
    return 0;
}
