// Reading and writing one extended attribute of an item.
#include "utilities/xattr.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

using tmtest::ScratchDir;

TEST(XattrHelpers, RoundTripInTheUserNamespace)
{
    ScratchDir dir;
    const std::string file = dir / "f";
    tmtest::writeFile(file, "x");
    const QString path = QString::fromStdString(file);
    const QByteArray value("test\0bytes", 10);
    // The name is given without a namespace. The raw read below finds it under "user.", all 10
    // bytes with the embedded NUL.
    ASSERT_TRUE(TAV2020::xattrSet(path, "com.zembrolix.writableTest", value));
    EXPECT_EQ(TAV2020::xattrGet(path, "com.zembrolix.writableTest"), value);
    char raw[16];
    EXPECT_EQ(lgetxattr(file.c_str(), "user.com.zembrolix.writableTest", raw, sizeof raw), 10);

    ASSERT_TRUE(TAV2020::xattrSet(path, "com.zembrolix.writableTest", "again"));
    EXPECT_EQ(TAV2020::xattrGet(path, "com.zembrolix.writableTest"), QByteArray("again"));
    // A name never set reads as nullopt, not as an empty array.
    EXPECT_EQ(TAV2020::xattrGet(path, "com.zembrolix.absent"), std::nullopt);
}

TEST(XattrHelpers, AnEmptyAttributeReadsAsNoneAndCanBeReplaced)
{
    ScratchDir dir;
    const std::string file = dir / "f";
    tmtest::writeFile(file, "x");
    const QString path = QString::fromStdString(file);
    // Setting an empty value succeeds, yet it reads back as nullopt, the same as an absent
    // attribute.
    ASSERT_TRUE(TAV2020::xattrSet(path, "empty", QByteArray()));
    EXPECT_EQ(TAV2020::xattrGet(path, "empty"), std::nullopt);
    EXPECT_TRUE(TAV2020::xattrSet(path, "empty", "filled"));
    EXPECT_EQ(TAV2020::xattrGet(path, "empty"), QByteArray("filled"));
}

TEST(XattrHelpers, NeverReachesThroughALink)
{
    ScratchDir dir;
    const std::string target = dir / "target", link = dir / "link";
    tmtest::writeFile(target, "x");
    symlink(target.c_str(), link.c_str());
    ASSERT_TRUE(TAV2020::xattrSet(QString::fromStdString(target), "kept", "t"));
    // Through the link, the read finds nothing and the write fails. So the target still holds "t":
    // the helpers act on the link itself, never on what it names.
    EXPECT_EQ(TAV2020::xattrGet(QString::fromStdString(link), "kept"), std::nullopt);
    EXPECT_FALSE(TAV2020::xattrSet(QString::fromStdString(link), "kept", "changed"));
    EXPECT_EQ(TAV2020::xattrGet(QString::fromStdString(target), "kept"), QByteArray("t"));
}
