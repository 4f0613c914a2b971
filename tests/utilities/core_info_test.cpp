/*
 * Tests the bundle identifier and system version text, the error box that both logs and presents
 * its text through replaceable hooks, and lookups of framework constants by name that log when
 * they fail. The hooks are lambdas that capture local lists, so each test installs nullptr again
 * before those lists go out of scope.
 */
#include "utilities/app_info.h"
#include "utilities/framework_constants.h"
#include "utilities/message_box_gui.h"

#include "native/object.h"
#include "native/system_log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

TEST(CoreInfo, BundleIdentifierAndSystemText)
{
    EXPECT_EQ(TAV2020::infoBundleIdentifier(), QStringLiteral("com.zembrolix.tallowmere"));
    // The system text must mention the kernel, and the error box below appends it verbatim.
    EXPECT_TRUE(TAV2020::infoOSVersion().contains(QLatin1String("kernel")));
}

TEST(CoreInfo, ErrorBoxLogsAndShowsItsText)
{
    QStringList logged;
    QStringList shown;
    native::setLogObserver([&](const QString &line) { logged << line; });
    TAV2020::setMessageBoxPresenter([&](const QString &text) { shown << text; });
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0 (16)"));
    TAV2020::msgBoxError(QStringLiteral("Cannot show"), QStringLiteral("No such file"),
                         QStringLiteral("TAV2020.showInFinder"));
    TAV2020::setMessageBoxPresenter(nullptr);
    native::setLogObserver(nullptr);
    // The log line is the function name, a colon, the title, a period and the message. The shown
    // text adds blank lines, "in function" with the name, and the application version set just
    // above.
    EXPECT_EQ(logged, QStringList{QStringLiteral("TAV2020.showInFinder: Cannot show. No such file")});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first(), QStringLiteral("Cannot show\n\nNo such file in function TAV2020.showInFinder\n\n"
                                            "Version: 2.0 (16)\n")
                                 + TAV2020::infoOSVersion());
}

TEST(CoreInfo, FrameworkConstants)
{
    QStringList logged;
    native::setLogObserver([&](const QString &line) { logged << line; });
    EXPECT_DOUBLE_EQ(TAV2020::CGFloatConstant(QStringLiteral("NSFontWeightMedium")), 0.23);
    EXPECT_DOUBLE_EQ(TAV2020::CGFloatConstant(QStringLiteral("NSFontWeightRegular")), 0.0);
    EXPECT_TRUE(logged.isEmpty());
    // An unknown name yields 0 and logs exactly one line that quotes the name.
    EXPECT_EQ(TAV2020::CGFloatConstant(QStringLiteral("NSFontWeightNone")), 0.0);
    EXPECT_EQ(logged.value(0),
              QStringLiteral("TAV2020.CGFloatConstant unable to get the constant value for \"NSFontWeightNone\"."));

    // constantPointer returns the address where the symbol's value is stored, so it is read as a
    // handle, which must be non-zero. An unknown symbol gives nullptr, and a bundle that cannot be
    // loaded gives nullptr plus a log line.
    const void *caution = TAV2020::constantPointer(QStringLiteral("NSImageNameCaution"), QStringLiteral("AppKit"));
    ASSERT_TRUE(caution);
    EXPECT_NE(*static_cast<const native::Handle *>(caution), 0u);
    EXPECT_EQ(TAV2020::constantPointer(QStringLiteral("NoSuchSymbol"), QStringLiteral("AppKit")), nullptr);
    logged.clear();
    EXPECT_EQ(TAV2020::constantPointer(QStringLiteral("NSImageNameCaution"), QStringLiteral("Nowhere")), nullptr);
    EXPECT_EQ(logged.value(0), QStringLiteral("TAV2020.constantPointer unable to get the constant value as we "
                                              "couldn't load the bundle."));
    native::setLogObserver(nullptr);
}
