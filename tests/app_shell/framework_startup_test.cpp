/*
 * Starts the framework, then checks that its class caches hold non-zero entries and that a
 * platform colour becomes a VornColor value with the same components. It also checks that the
 * object the conversion autoreleased is gone after one pass of the event loop.
 */
#include "app_shell/app.h"
#include "macos_bridge/cached_classes.h"
#include "native/autorelease_pool.h"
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

    // A platform colour reaches the framework as a colour value; it was
    // autoreleased, and one pass of the event loop gives it back.
    const std::size_t pending = native::AutoreleasePool::pendingCount();
    const QVariant value = TAV2020::VornValue(TAV2020::NSColor(TAV2020::makeColor(234, 208, 72)));
    ASSERT_EQ(value.metaType(), QMetaType::fromType<TAV2020::VornColor>()) << value.typeName();
    EXPECT_EQ(value.value<TAV2020::VornColor>().value, TAV2020::makeColor(234, 208, 72));
    ASSERT_GT(native::AutoreleasePool::pendingCount(), pending);
    // The zero-delay timer ends exec after a single pass of the loop, and the pending count is
    // expected to be back at zero by then.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(native::AutoreleasePool::pendingCount(), 0u);
}

} // namespace
