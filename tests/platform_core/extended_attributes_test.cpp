// Questions about the attributes of an entry by its name in an open folder:
// about the entry itself (never a link's target), a missing attribute or an
// empty list being a no, a missing entry an error.
#include "platform_core/extended_attributes.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

// An access list with an entry for uid 65534, as the kernel stores it.
std::string accessList()
{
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

} // namespace

TEST(AttributesAt, EachQuestionIsAboutTheEntryItself)
{
    ScratchDir dir;
    writeFile(dir / "marked", "x", 0600);
    ASSERT_EQ(lsetxattr((dir / "marked").c_str(), "user.tm", "1", 1, 0), 0);
    writeFile(dir / "listed", "x", 0600);
    const std::string list = accessList();
    ASSERT_EQ(lsetxattr((dir / "listed").c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0);
    writeFile(dir / "plain", "x", 0600);
    ASSERT_EQ(symlink("marked", (dir / "link").c_str()), 0);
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
        EXPECT_EQ(pcore::xattr::hasUserAttributesAt(folder, c.name), c.user);
        EXPECT_EQ(pcore::xattr::hasAttributeAt(folder, c.name, "system.posix_acl_access"), c.acl);
    }
    errno = 0;
    EXPECT_EQ(pcore::xattr::hasUserAttributesAt(folder, "missing"), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(pcore::xattr::hasAttributeAt(folder, "missing", "user.tm"), -1);
    EXPECT_EQ(errno, ENOENT);
    close(folder);
}
