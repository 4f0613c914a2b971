// File URLs that follow their item.
#include "native/file_reference_url.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace native;
using tmtest::ScratchDir;

TEST(NativeFileReferenceURL, GivesThePresentPathUntilTheItemIsGone)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "a b", "x");
    // The space in the name means the path must survive URL encoding.
    auto plain = NSURL::fileURLWithPath(QString::fromStdString(dir / "a b"));
    auto ref = NSFileReferenceURL::fileReferenceURL(*plain);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(isFileReferenceURL(ref.get()));
    EXPECT_FALSE(isFileReferenceURL(plain.get()));

    ASSERT_EQ(rename((dir / "a b").c_str(), (dir / "c").c_str()), 0);
    auto now = ref->filePathURL();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->path().toStdString(), dir / "c");
    // path() stays at the place the reference URL was made for, while filePathURL gives the
    // present one.
    EXPECT_EQ(ref->path().toStdString(), dir / "a b") << "the URL itself stays as made";
    EXPECT_TRUE(ref->checkResourceIsReachable());

    // copy() hands back an owned reference, which adopt takes without an extra retain; the copy
    // must follow the same item, as the unlink below shows.
    Ref<NSFileReferenceURL> copy = Ref<NSFileReferenceURL>::adopt(
        dynamic_cast<NSFileReferenceURL *>(ref->copy()));
    ASSERT_TRUE(copy);
    unlink((dir / "c").c_str());
    EXPECT_FALSE(ref->filePathURL());
    EXPECT_FALSE(copy->checkResourceIsReachable());

    // A reference cannot be made for a URL whose item is gone.
    EXPECT_FALSE(NSFileReferenceURL::fileReferenceURL(*plain)) << "nothing is there any more";
}
