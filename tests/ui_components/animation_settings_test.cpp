/*
 * Checks that animationInUse follows the stored preference that disables animation for this
 * application, and that a shown window's close fade follows it too. It also checks that a query
 * installed by a test takes precedence over the preference until it is cleared.
 */
#include "app_shell/scratch_config.h"
#include "services/preferences.h"
#include "ui_components/animation_settings.h"
#include "ui_components/window_close_animation.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace ui_components;

namespace {

const bool kScratchConfig = tmtest::useScratchConfig();

TEST(AnimationSettings, FollowTheUserDefaultUnlessATestAnswers)
{
    const QString key = QStringLiteral("animationDisabledForThisApplication");
    // The key is removed first, so the first check sees the default (animations on) whatever an
    // earlier run left.
    Preferences::remove(key);
    QWidget window;
    window.show();
    NSWindowCloseAnimation fade(&window);

    EXPECT_TRUE(animationInUse());
    Preferences::setValue(key, true);
    EXPECT_FALSE(animationInUse());
    EXPECT_FALSE(fade.shouldAnimate()) << "the window closes without a fade";
    Preferences::setValue(key, false);
    EXPECT_TRUE(animationInUse());
    EXPECT_TRUE(fade.shouldAnimate());

    Preferences::setValue(key, true);
    setAnimationInUseQuery([] { return true; });
    EXPECT_TRUE(animationInUse()) << "a test's answer goes first";
    // An empty query falls back to the preference, which is still true and so disables animation.
    setAnimationInUseQuery({});
    EXPECT_FALSE(animationInUse());
    Preferences::remove(key);
}

} // namespace
