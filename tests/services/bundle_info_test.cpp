// The information list as Qt values.
#include "services/bundle_info.h"

#include <gtest/gtest.h>

TEST(BundleInfo, KeysOfTheInformationListAsQtValues)
{
    // The name entry comes back as a QString-typed QVariant as well as through text().
    EXPECT_EQ(BundleInfo::text(QStringLiteral("CFBundleName")), "Tallowmere");
    EXPECT_EQ(BundleInfo::value(QStringLiteral("CFBundleName")).metaType(), QMetaType::fromType<QString>());
    EXPECT_TRUE(BundleInfo::text(QStringLiteral("NSHumanReadableCopyright")).startsWith("Copyright"));
    // A key missing from the list gives an invalid QVariant from value() and an empty string from
    // text().
    EXPECT_FALSE(BundleInfo::value(QStringLiteral("NoSuchKey")).isValid());
    EXPECT_EQ(BundleInfo::text(QStringLiteral("NoSuchKey")), "");
}
