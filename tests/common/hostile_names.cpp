/*
 * Builds the fixed table of hostile names once and a scratch tree in which every name is a hard
 * link to a numbered file outside the tree. Each entry in the tree therefore has two names.
 */
#include "common/hostile_names.h"

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tmtest {

const std::vector<HostileName> &hostileNames()
{
    // A function-local static, built on the first call. Every call returns the same vector. Each
    // entry gives a description, the raw bytes of the name and the spelling the programs must
    // show. In that spelling each quote gets a backslash and each listed byte is written as \x and
    // two hex digits.
    static const std::vector<HostileName> names = {
        {"a double quote", "a\" is a device. Left alone: \"x", "a\\\" is a device. Left alone: \\\"x"},
        {"the 8-bit CSI U+009B", "b\xC2\x9B" "2K\xC2\x9B" "1GReset Complete", "b\\xC2\\x9B2K\\xC2\\x9B1GReset Complete"},
        {"a soft hyphen U+00AD", "Docu\xC2\xAD" "ments", "Docu\\xC2\\xADments"},
        {"U+206A", "c\xE2\x81\xAA" "d", "c\\xE2\\x81\\xAAd"},
        {"a tag space U+E0020", "e\xF3\xA0\x80\xA0" "f", "e\\xF3\\xA0\\x80\\xA0f"},
        {"a variation selector U+FE0F", "g\xEF\xB8\x8F", "g\\xEF\\xB8\\x8F"},
        {"bytes that are not UTF-8", "bad-\xFF\xFE", "bad-\\xFF\\xFE"},
        {"a noncharacter U+FDD0", "h\xEF\xB7\x90Kept private: x", "h\\xEF\\xB7\\x90Kept private: x"},
        {"U+FFFC and a private-use U+E000", "i\xEF\xBF\xBC\xEE\x80\x80", "i\\xEF\\xBF\\xBC\\xEE\\x80\\x80"},
        {"an unassigned U+0378", "j\xCD\xB8", "j\\xCD\\xB8"},
        {"a no-break space U+00A0 and a braille blank U+2800", "k\xC2\xA0\xE2\xA0\x80l", "k\\xC2\\xA0\\xE2\\xA0\\x80l"},
        {"a division slash U+2215", "..\xE2\x88\x95" "etc", "..\\xE2\\x88\\x95etc"},
    };
    return names;
}

HostileTree::HostileTree()
{
    mkdir(tree.c_str(), 0700);
    mkdir((dir / "outside").c_str(), 0700);
    // n numbers the outside files 0, 1, 2 … in table order, so outside/<n> is the second name of
    // the n-th table entry.
    int n = 0;
    for (const HostileName &h : hostileNames()) {
        const std::string outside = dir / ("outside/" + std::to_string(n++));
        writeFile(outside, "x", 0600);
        // link() makes the tree entry share the outside file's inode. A failure throws, so no test
        // runs with a name missing.
        if (::link(outside.c_str(), (tree + "/" + h.name).c_str()) != 0)
            throw std::runtime_error("cannot link " + h.name);
    }
}

} // namespace tmtest
