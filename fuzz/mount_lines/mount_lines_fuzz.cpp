// The mount table's lines: a line read back from its own fields escaped as
// the kernel escapes them gives the same fields, an escaped value reads back
// as itself, and no table makes an overlay safe whose folders are not root's
// alone.
#include "common/fuzz_check.h"
#include "platform_core/mount_lines.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/sysmacros.h>

namespace {

// Escapes as mountinfo does: each byte of `special` as \ooo.
std::string escaped(std::string_view text, std::string_view special)
{
    std::string out;
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos) {
            char code[5];
            std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(c));
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool always(const std::string &) { return true; }
bool never(const std::string &) { return false; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    pcore::MountLine line;
    if (pcore::parseMountLine(input, line)) {
        FUZZ_REQUIRE(line.fsType.find(' ') == std::string::npos);
        const std::string again = std::to_string(line.mountId) + " " + std::to_string(line.parentId) + " " +
                                  std::to_string(line.major) + ":" + std::to_string(line.minor) + " " +
                                  escaped(line.root, " \t\n\\") + " " + escaped(line.mountPoint, " \t\n\\") +
                                  " rw - " + line.fsType + " " + escaped(line.source, " \t\n\\") + " " +
                                  line.superOptions;
        pcore::MountLine read;
        FUZZ_REQUIRE(pcore::parseMountLine(again, read));
        FUZZ_REQUIRE(read.mountId == line.mountId && read.parentId == line.parentId && read.major == line.major &&
                     read.minor == line.minor && read.root == line.root && read.mountPoint == line.mountPoint &&
                     read.fsType == line.fsType && read.source == line.source &&
                     read.superOptions == line.superOptions);
    }

    // Any bytes as an option's value, escaped as the kernel shows options.
    const std::string options = "rw,lowerdir=/l,upperdir=" + escaped(input, ", \t\n\\=") + ",workdir=/w";
    FUZZ_REQUIRE(pcore::optionValue(options, "upperdir") == std::optional<std::string>(std::string(input)));
    FUZZ_REQUIRE(pcore::optionValue(options, "workdir") == std::optional<std::string>("/w"));

    // Whatever the table says, folders that are not root's alone make no
    // overlay safe; and one it calls safe has a line with both folders.
    for (unsigned minor : {0u, 42u}) {
        const dev_t device = makedev(0, minor);
        FUZZ_REQUIRE(pcore::overlayOthersMayChange(input, device, never));
        if (!pcore::overlayOthersMayChange(input, device, always)) {
            bool found = false;
            std::size_t at = 0;
            while (at <= input.size() && !found) {
                const std::size_t feed = input.find('\n', at);
                const std::size_t end = feed == std::string_view::npos ? input.size() : feed;
                pcore::MountLine l;
                found = pcore::parseMountLine(input.substr(at, end - at), l) && l.major == 0 && l.minor == minor &&
                        pcore::optionValue(l.superOptions, "upperdir") && pcore::optionValue(l.superOptions, "workdir");
                at = end + 1;
            }
            FUZZ_REQUIRE(found);
        }
    }
    return 0;
}
