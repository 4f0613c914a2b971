// Extended attributes by path: the namespace rule, values byte for byte,
// never through a final link. Questions about the attributes of an entry by
// its name in an open folder: about the entry itself (never a link's target),
// a missing attribute or an empty list being a no, a missing entry an error.
#include "platform_core/extended_attributes.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <algorithm>
#include <vector>
#include <unistd.h>

using pcore::BytePath;
using tmtest::ScratchDir;
using tmtest::writeFile;
namespace xa = pcore::xattr;

namespace {

// An access list with an entry for uid 65534, as the kernel stores it.
std::string accessList()
{
    // The string starts with four header bytes. Each entry then appends its tag and permission as
    // two little-endian 16-bit values and its id as a little-endian 32-bit value, eight bytes per
    // entry.
    std::string bytes("\x02\0\0\0", 4);
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        for (int i = 0; i < 2; ++i)
            bytes += static_cast<char>((tag >> (8 * i)) & 0xFF);
        for (int i = 0; i < 2; ++i)
            bytes += static_cast<char>((perm >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((id >> (8 * i)) & 0xFF);
    };
    entry(0x01, 6, 0xFFFFFFFF);   // owner
    entry(0x02, 4, 65534);        // uid 65534
    entry(0x04, 4, 0xFFFFFFFF);   // group
    entry(0x10, 4, 0xFFFFFFFF);   // mask
    entry(0x20, 0, 0xFFFFFFFF);   // others
    return bytes;
}

std::vector<std::string> names(const std::string &path, int expected = 0)
{
    std::vector<std::string> list;
    // listNames returns 0 or an errno number, which is checked against "expected". The list is
    // sorted so the comparison does not depend on the order in which names come back.
    EXPECT_EQ(xa::listNames(BytePath(path), false, list), expected);
    std::sort(list.begin(), list.end());
    return list;
}

std::string valueOf(const std::string &path, std::string_view name, int expected = 0)
{
    std::string value;
    // The name is given in shown form and turned into its stored form first. The value is returned
    // even when the call fails, which lets callers check that a failed read leaves it empty.
    EXPECT_EQ(xa::readValue(BytePath(path), false, xa::storedName(name), value), expected) << name;
    return value;
}

} // namespace

// A name gets the "user." prefix unless it already begins with one of the four namespaces, so
// "users.x" is prefixed. shownName strips "user." only when the rest would not itself read as
// another namespace. "user.trusted.x" therefore stays whole, since stripping it would store back
// as "trusted.x".
TEST(ExtendedAttributeNames, NamesWithoutANamespaceLiveInTheUserNamespace)
{
    struct Case {
        const char *given, *stored, *shown;
    } cases[] = {
        {"com.apple.quarantine", "user.com.apple.quarantine", "com.apple.quarantine"},
        {"user.note", "user.note", "note"},
        {"security.selinux", "security.selinux", "security.selinux"},
        {"system.posix_acl_access", "system.posix_acl_access", "system.posix_acl_access"},
        {"trusted.x", "trusted.x", "trusted.x"},
        {"users.x", "user.users.x", "users.x"},
        {"user.trusted.x", "user.trusted.x", "user.trusted.x"},
        {"", "user.", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xa::storedName(c.given), c.stored) << c.given;
        EXPECT_EQ(xa::shownName(xa::storedName(c.given)), c.shown) << c.given;
        // Together, the three checks mean a shown name stores back to exactly the stored name it
        // came from.
        EXPECT_EQ(xa::storedName(xa::shownName(c.stored)), c.stored) << c.given;
    }
}

TEST(ExtendedAttributesByPath, BinaryAndEmptyValuesAndEachWriteMode)
{
    ScratchDir dir;
    const std::string file = dir / "f\xff";
    writeFile(file, "x");
    const std::string binary("a\0b\xff\n", 5);
    // writeValue takes the stored name directly. The value holds a zero byte, a byte that is not
    // UTF-8 and a line feed.
    ASSERT_EQ(xa::writeValue(BytePath(file), false, "user.com.apple.quarantine", binary), 0);
    ASSERT_EQ(xa::writeValue(BytePath(file), false, "user.empty", ""), 0);
    char raw[16];
    // Asking the kernel directly confirms that all five bytes were stored, apart from how
    // readValue reports them.
    EXPECT_EQ(lgetxattr(file.c_str(), "user.com.apple.quarantine", raw, sizeof raw), 5);
    EXPECT_EQ(valueOf(file, "com.apple.quarantine"), binary);
    EXPECT_EQ(valueOf(file, "empty"), "");
    EXPECT_EQ(names(file), (std::vector<std::string>{"user.com.apple.quarantine", "user.empty"}));

    using xa::Write;
    // Failures come back as errno numbers, not -1. Replacing an absent attribute gives ENODATA,
    // and creating one that exists gives EEXIST.
    EXPECT_EQ(xa::writeValue(BytePath(file), false, "user.a", "1", Write::replaceOnly), ENODATA);
    EXPECT_EQ(xa::writeValue(BytePath(file), false, "user.a", "1", Write::createOnly), 0);
    EXPECT_EQ(xa::writeValue(BytePath(file), false, "user.a", "2", Write::createOnly), EEXIST);
    EXPECT_EQ(xa::writeValue(BytePath(file), false, "user.a", "3", Write::replaceOnly), 0);
    EXPECT_EQ(valueOf(file, "a"), "3");

    EXPECT_EQ(xa::removeValue(BytePath(file), false, "user.com.apple.quarantine"), 0);
    EXPECT_EQ(xa::removeValue(BytePath(file), false, "user.com.apple.quarantine"), ENODATA);
    EXPECT_EQ(valueOf(file, "com.apple.quarantine", ENODATA), "");
}

TEST(ExtendedAttributesByPath, ALinkIsNeverFollowedAndAFileSystemWithoutThemHasNone)
{
    ScratchDir dir;
    const std::string target = dir / "target", link = dir / "link";
    writeFile(target, "x");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(xa::writeValue(BytePath(target), false, "user.kept", "t"), 0);
    // The value was written to the target, so reading through the link finds nothing, and the link
    // itself lists no names.
    EXPECT_EQ(valueOf(link, "kept", ENODATA), "");
    EXPECT_TRUE(names(link).empty());
    // The kernel refuses user attributes on a symbolic link itself, and the target's value stays
    // unchanged.
    EXPECT_EQ(xa::writeValue(BytePath(link), false, "user.kept", "changed"), EPERM);
    EXPECT_EQ(valueOf(target, "kept"), "t");

    // A file system without extended attributes gives ENODATA for a read and an empty list with
    // success. Only a missing path is an error.
    EXPECT_EQ(valueOf("/proc/version", "x", ENODATA), "");
    EXPECT_TRUE(names("/proc/version").empty());
    EXPECT_TRUE(names(dir / "missing", ENOENT).empty());
}

TEST(AttributesAt, EachQuestionIsAboutTheEntryItself)
{
    ScratchDir dir;
    writeFile(dir / "marked", "x", 0600);
    ASSERT_EQ(lsetxattr((dir / "marked").c_str(), "user.tm", "1", 1, 0), 0);
    writeFile(dir / "listed", "x", 0600);
    const std::string list = accessList();
    ASSERT_EQ(lsetxattr((dir / "listed").c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0);
    writeFile(dir / "plain", "x", 0600);
    // The link is relative and points at "marked", so following it would report that file's user
    // attribute.
    ASSERT_EQ(symlink("marked", (dir / "link").c_str()), 0);
    // The folder is opened with O_PATH only, and each question is asked by entry name from it.
    const int folder = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);

    const struct {
        const char *name;
        int user;   // hasUserAttributesAt
        int acl;    // hasAttributeAt system.posix_acl_access
    } cases[] = {
        {"marked", 1, 0},
        {"listed", 0, 1},
        {"plain", 0, 0},
        {"link", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // "listed" carries only a system attribute, so it has no user attributes. The link answers
        // 0 for both questions even though its target is marked.
        EXPECT_EQ(pcore::xattr::hasUserAttributesAt(folder, c.name), c.user);
        EXPECT_EQ(pcore::xattr::hasAttributeAt(folder, c.name, "system.posix_acl_access"), c.acl);
    }
    errno = 0;
    // Unlike the functions by path, these return -1 and leave the cause in errno.
    EXPECT_EQ(pcore::xattr::hasUserAttributesAt(folder, "missing"), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(pcore::xattr::hasAttributeAt(folder, "missing", "user.tm"), -1);
    EXPECT_EQ(errno, ENOENT);
    close(folder);
}
