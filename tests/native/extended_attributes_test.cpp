// Extended attributes with the namespace rule, never through a final link.
#include "native/extended_attributes.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tmtest;
namespace xa = native::xattr;

// In every case of the table, a name already under user., security., system. or trusted. is stored
// as given and any other name gets "user." in front; shownName drops only "user.". "users.x" has
// no dot after "user", so it is stored as "user.users.x" and shows again as "users.x"; the empty
// name is stored as "user." and shows as "".
TEST(ExtendedAttributesNames, NamesWithoutANamespaceLiveInTheUserNamespace)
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
        {"", "user.", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xa::storedName(c.given), c.stored) << c.given;
        // Feeding shownName the stored form checks the round trip: a caller sees back the name it
        // gave, except that "user.note" shows without its prefix.
        EXPECT_EQ(xa::shownName(xa::storedName(c.given)), c.shown) << c.given;
    }
}

TEST(ExtendedAttributes, RoundTripOfBinaryAndEmptyValues)
{
    ScratchDir dir;
    std::string file = dir / "f";
    writeFile(file, "x");
    // The explicit length of 5 keeps the embedded NUL and the 0xFF byte, so the value has to
    // travel by length and not as a C string.
    const std::string binary("a\0b\xff\n", 5);

    ASSERT_TRUE(xa::set(file, "com.apple.quarantine", binary));
    ASSERT_TRUE(xa::set(file, "com.zembrolix.empty", ""));

    // Stored in the user namespace, under the full name.
    char raw[16];
    // The raw lgetxattr call goes past the wrapper: it does not follow a final link, and its
    // result of 5 is the stored value's size under the full user. name.
    EXPECT_EQ(lgetxattr(file.c_str(), "user.com.apple.quarantine", raw, sizeof raw), 5);

    EXPECT_EQ(xa::get(file, "com.apple.quarantine"), binary);
    // A name that already carries user. is not prefixed a second time, so both spellings reach the
    // same attribute.
    EXPECT_EQ(xa::get(file, "user.com.apple.quarantine"), binary);
    // An empty value exists and reads as an empty string, unlike an absent one, which reads as
    // nullopt.
    EXPECT_EQ(xa::get(file, "com.zembrolix.empty"), std::string());

    // list gives shown names without the user. prefix; the kernel's order is not fixed, hence the
    // sort.
    auto names = xa::list(file);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"com.apple.quarantine", "com.zembrolix.empty"}));

    EXPECT_TRUE(xa::remove(file, "com.apple.quarantine"));
    // Removing a name that is no longer there must still report success.
    EXPECT_TRUE(xa::remove(file, "com.apple.quarantine")) << "an absent attribute counts as removed";
    int error = -1;
    // error starts at -1 so the check below shows it was written: an absent attribute is nullopt
    // with error 0, not a failure.
    EXPECT_EQ(xa::get(file, "com.apple.quarantine", &error), std::nullopt);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(xa::list(file), std::vector<std::string>{"com.zembrolix.empty"});
}

TEST(ExtendedAttributes, CreateAndReplaceModesRefuseTheWrongCase)
{
    ScratchDir dir;
    std::string file = dir / "f";
    writeFile(file, "x");
    int error = 0;
    // These are the errno values setxattr gives with XATTR_REPLACE on a missing name (ENODATA) and
    // XATTR_CREATE on an existing one (EEXIST).
    EXPECT_FALSE(xa::set(file, "a", "1", xa::SetMode::replaceOnly, &error));
    EXPECT_EQ(error, ENODATA);
    EXPECT_TRUE(xa::set(file, "a", "1", xa::SetMode::createOnly));
    EXPECT_FALSE(xa::set(file, "a", "2", xa::SetMode::createOnly, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_TRUE(xa::set(file, "a", "3", xa::SetMode::replaceOnly));
    EXPECT_EQ(xa::get(file, "a"), "3");
}

TEST(ExtendedAttributes, ALinkIsNeverFollowed)
{
    ScratchDir dir;
    std::string target = dir / "target";
    std::string link = dir / "link";
    writeFile(target, "x");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(xa::set(target, "kept", "t"));

    // The link has no attributes of its own, and the target's "kept" must not show through it.
    EXPECT_EQ(xa::get(link, "kept"), std::nullopt);
    EXPECT_TRUE(xa::list(link).empty());
    int error = 0;
    // Linux refuses user attributes on a symbolic link itself with EPERM; the check after shows
    // the target was not reached either.
    EXPECT_FALSE(xa::set(link, "kept", "changed", xa::SetMode::createOrReplace, &error));
    EXPECT_EQ(error, EPERM);
    EXPECT_EQ(xa::get(target, "kept"), "t");
}

TEST(ExtendedAttributes, AFileSystemWithoutThemReadsAsHavingNone)
{
    int error = -1;
    // A file system without extended attributes is expected to read as having none, with error 0.
    EXPECT_EQ(xa::get("/proc/version", "x", &error), std::nullopt);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(xa::list("/proc/version", &error).empty());
    EXPECT_EQ(error, 0);
    // A missing file is a real error.
    EXPECT_TRUE(xa::list("/nonexistent/file", &error).empty());
    // A missing path keeps its ENOENT.
    EXPECT_EQ(error, ENOENT);
}
