#include "app_shell/app.h"
#include "macos_bridge/cached_classes.h"
#include "native/object.h"
#include "utilities/color_gui.h"
#include "utilities/vorn_value.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(FrameworkStartup, FillsClassCachesConvertsColoursAndDrainsThePool)
{
    ApplicationObject::initialiseFramework();

    EXPECT_NE(Foundation::NSNumberClass, 0u);
    EXPECT_NE(Foundation::NSMutableDictionaryClass, 0u);
    EXPECT_NE(AppKit::NSColorClass, 0u);
    EXPECT_NE(AppKit::NSColorSpaceClass, 0u);
    EXPECT_NE(AppKit::NSImageClass, 0u);
    EXPECT_NE(AppKit::NSGraphicsContextClass, 0u);

    // A native colour reaches the framework as a colour value.
    const native::Handle colour = TAV2020::NSColor(TAV2020::makeColor(234, 208, 72));
    const QVariant value = TAV2020::VornValue(colour);
    ASSERT_EQ(value.metaType(), QMetaType::fromType<TAV2020::VornColor>()) << value.typeName();
    EXPECT_EQ(value.value<TAV2020::VornColor>().value, TAV2020::makeColor(234, 208, 72));

    // The colour was autoreleased: one pass of the event loop gives it back.
    ASSERT_NE(native::objectOf(colour), nullptr);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(native::objectOf(colour), nullptr);
}

} // namespace
