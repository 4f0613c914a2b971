// The mount table's lines: a line read back from its own fields escaped as
// the kernel escapes them gives the same fields, an escaped value (also a
// lower folder among others) reads back as itself, and no table makes an
// overlay safe whose folders are not root's alone.
#include "common/fuzz_check.h"
#include "platform_core/mount_lines.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/sysmacros.h>
#include <vector>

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

// Escapes a folder's name for a colon-separated list of folders.
std::string inList(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        if (c == ':' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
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

    // Any bytes as a lower folder between two others (where an empty one is
    // no folder), and as one given alone.
    const std::string lower = "ro,lowerdir=/a:" + escaped(inList(input), ", \t\n\\=") + "::/d,lowerdir+=" +
                              escaped(input, ", \t\n\\=") + ",upperdir=/u";
    const std::vector<std::string> folders = pcore::lowerFolders(lower);
    std::vector<std::string> expected{"/a"};
    if (!input.empty())
        expected.emplace_back(input);
    expected.emplace_back("/d");
    expected.emplace_back(input);
    FUZZ_REQUIRE(folders == expected);

    // Whatever the table says, folders that are not root's alone make no
    // overlay safe; and one it calls safe has a line with all its folders.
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
                        pcore::optionValue(l.superOptions, "upperdir") && pcore::optionValue(l.superOptions, "workdir") &&
                        !pcore::lowerFolders(l.superOptions).empty();
                at = end + 1;
            }
            FUZZ_REQUIRE(found);
        }
    }
    return 0;
}
