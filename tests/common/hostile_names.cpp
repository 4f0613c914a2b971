#include "common/hostile_names.h"

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tmtest {

const std::vector<HostileName> &hostileNames()
{
    static const std::vector<HostileName> names = {
        {"a double quote", "a\" is a device. Left alone: \"x", "a\\\" is a device. Left alone: \\\"x"},
        {"the 8-bit CSI U+009B", "b\xC2\x9B" "2K\xC2\x9B" "1GReset Complete", "b\\xC2\\x9B2K\\xC2\\x9B1GReset Complete"},
        {"a soft hyphen U+00AD", "Docu\xC2\xAD" "ments", "Docu\\xC2\\xADments"},
        {"U+206A", "c\xE2\x81\xAA" "d", "c\\xE2\\x81\\xAAd"},
        {"a tag space U+E0020", "e\xF3\xA0\x80\xA0" "f", "e\\xF3\\xA0\\x80\\xA0f"},
        {"a variation selector U+FE0F", "g\xEF\xB8\x8F", "g\\xEF\\xB8\\x8F"},
        {"bytes that are not UTF-8", "bad-\xFF\xFE", "bad-\\xFF\\xFE"},
    };
    return names;
}

HostileTree::HostileTree()
{
    mkdir(tree.c_str(), 0700);
    mkdir((dir / "outside").c_str(), 0700);
    int n = 0;
    for (const HostileName &h : hostileNames()) {
        const std::string outside = dir / ("outside/" + std::to_string(n++));
        writeFile(outside, "x", 0600);
        if (::link(outside.c_str(), (tree + "/" + h.name).c_str()) != 0)
            throw std::runtime_error("cannot link " + h.name);
    }
}

} // namespace tmtest
