#include "app_shell/scratch_config.h"
#include "native/user_defaults.h"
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
    native::NSUserDefaults *defaults = native::NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(key);
    QWidget window;
    window.show();
    NSWindowCloseAnimation fade(&window);

    EXPECT_TRUE(animationInUse());
    defaults->setBool(true, key);
    EXPECT_FALSE(animationInUse());
    EXPECT_FALSE(fade.shouldAnimate()) << "the window closes without a fade";
    defaults->setBool(false, key);
    EXPECT_TRUE(animationInUse());
    EXPECT_TRUE(fade.shouldAnimate());

    defaults->setBool(true, key);
    setAnimationInUseQuery([] { return true; });
    EXPECT_TRUE(animationInUse()) << "a test's answer goes first";
    setAnimationInUseQuery({});
    EXPECT_FALSE(animationInUse());
    defaults->removeObjectForKey(key);
}

} // namespace
