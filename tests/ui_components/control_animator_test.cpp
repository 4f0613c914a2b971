/*
 * Tests the control animator, the animation context it opens, the named timing curves and the
 * window close fade, all against a running Qt event loop. The fixture routes the global
 * animation-on and option-key queries to its own fields. On teardown it waits until no replay is
 * pending and no group plays, so timers and groups from one test never reach the next. An animator
 * keeps a group open while it lives. When it is released, registered controls go back to their
 * registered frames and are queued. A timer then replays the queue as running
 * QParallelAnimationGroups, which the tests find among the application's direct children.
 */
#include "ui_components/animation_context.h"
#include "ui_components/animation_settings.h"
#include "ui_components/control_animator.h"
#include "ui_components/window_close_animation.h"

#include "common/wait.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

#include <memory>
#include <vector>

using namespace ui_components;

namespace {

// The offscreen platform cannot show window opacity and says so on every frame.
void quietOpacityWarnings()
{
    // previous is static and set by the first call only, so the handler is installed once. The
    // lambda, which captures nothing, reaches the prior handler through previous and passes on
    // every other message.
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.contains(QLatin1String("does not support setting window opacity")))
                previous(type, context, message);
        });
}

// Settings the tests choose, restored afterwards.
class AnimationTest : public ::testing::Test {
protected:
    AnimationTest()
    {
        quietOpacityWarnings();
        // Both queries capture this, so they must be cleared before the fixture dies. The
        // destructor clears them only after the wait.
        setAnimationInUseQuery([this] { return animationsOn; });
        setOptionKeyQuery([this] { return optionDown; });
        window.resize(400, 300);
    }
    ~AnimationTest() override
    {
        // Nothing of one test may play into the next.
        tmtest::waitFor([] {
            return !NSControlAnimator::replayPending() && AnimationContext::playingGroups() == 0;
        });
        setAnimationInUseQuery({});
        setOptionKeyQuery({});
    }

    // Controls are children of window, which deletes them; frame is their starting geometry.
    QWidget *control(QRect frame)
    {
        auto *w = new QWidget(&window);
        w->setGeometry(frame);
        return w;
    }

    // Only running groups are returned. Finished groups that still exist as children are left out.
    static std::vector<QParallelAnimationGroup *> playingGroups()
    {
        std::vector<QParallelAnimationGroup *> running;
        for (auto *g : QCoreApplication::instance()->findChildren<QParallelAnimationGroup *>(
                 Qt::FindDirectChildrenOnly))
            if (g->state() == QAbstractAnimation::Running)
                running.push_back(g);
        return running;
    }

    // This is the same condition the destructor waits for. Tests use it to wait for every replay
    // and group to finish.
    static bool idle()
    {
        return !NSControlAnimator::replayPending() && AnimationContext::playingGroups() == 0;
    }

    // These fields are read through the installed queries, so a test flips animations or the
    // option key by changing them.
    bool animationsOn = true;
    bool optionDown = false;
    QWidget window;
};

TEST(AnimationCurves, NamedCurves)
{
    const auto back = timingCurveNamed("ZBEaseOutBack");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->type(), QEasingCurve::BezierSpline);
    const QList<QPointF> points = back->toCubicSpline();
    // toCubicSpline gives two control points and the end point for the single segment, hence 3
    // points.
    ASSERT_EQ(points.size(), 3);
    EXPECT_NEAR(points[0].x(), 0.34, 1e-9);
    EXPECT_NEAR(points[0].y(), 1.56, 1e-9);
    EXPECT_NEAR(points[1].x(), 0.64, 1e-9);
    EXPECT_NEAR(points[1].y(), 1.0, 1e-9);
    EXPECT_EQ(points[2], QPointF(1, 1));
    // It overshoots its end and settles back.
    double peak = 0;
    // The curve is sampled at 101 steps from 0 to 1. The first control point's y of 1.56 lifts the
    // curve above 1 before it settles at 1.
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, back->valueForProgress(i / 100.0));
    EXPECT_GT(peak, 1.05);
    EXPECT_NEAR(back->valueForProgress(1.0), 1.0, 1e-6);

    for (const char *name : {"default", "linear", "easeIn", "easeOut", "easeInEaseOut"})
        EXPECT_TRUE(timingCurveNamed(name).has_value()) << name;
    const auto easeIn = timingCurveNamed("easeIn");
    EXPECT_LT(easeIn->valueForProgress(0.5), 0.5) << "ease-in starts slowly";
    // An empty or unknown name gives no curve, not a default one.
    EXPECT_FALSE(timingCurveNamed("").has_value());
    EXPECT_FALSE(timingCurveNamed("noSuchCurve").has_value());
}

// With no animator or group open, both changes take effect at once. The window-opacity check
// allows a rounding error of one step of 1/255.
TEST_F(AnimationTest, OutsideAGroupChangesApplyAtOnce)
{
    QWidget *c = control({10, 10, 50, 20});
    animateFrame(c, {30, 40, 60, 25});
    animateAlpha(c, 0.25);
    EXPECT_EQ(c->geometry(), QRect(30, 40, 60, 25));
    EXPECT_DOUBLE_EQ(alphaValue(c), 0.25);
    animateAlpha(&window, 0.5);
    EXPECT_NEAR(window.windowOpacity(), 0.5, 1.0 / 255);
}

// On release the animator ends its group, puts each control back at its registered frame and
// queues one entry. The entry holds (control, final frame) pairs in registration order, plus the
// duration. A timer then plays the entry.
TEST_F(AnimationTest, AReleasedAnimatorPlaysTheMovesOneMillisecondLater)
{
    QWidget *a = control({10, 10, 50, 20});
    QWidget *b = control({10, 40, 50, 20});
    bool completed = false;
    {
        NSControlAnimator animator;
        EXPECT_NE(AnimationContext::current(), nullptr) << "the animator keeps a group open";
        animator.setDuration(0.05);
        animator.completionHandler = [&] { completed = true; };
        animator.registerControl(a);
        animator.registerControl(b);
        a->setGeometry(200, 10, 50, 20);
        b->resize(80, 30);
    }
    EXPECT_EQ(AnimationContext::current(), nullptr);
    // Back at the registered frames until the replay.
    EXPECT_EQ(a->geometry(), QRect(10, 10, 50, 20));
    EXPECT_EQ(b->geometry(), QRect(10, 40, 50, 20));
    ASSERT_EQ(NSControlAnimator::queuedAnimations().size(), 1u);
    const auto &group = NSControlAnimator::queuedAnimations().front();
    EXPECT_DOUBLE_EQ(group.duration, 0.05);
    ASSERT_EQ(group.items.size(), 2u);
    EXPECT_EQ(group.items[0].second, QRect(200, 10, 50, 20));
    EXPECT_EQ(group.items[1].second, QRect(10, 40, 80, 30));
    EXPECT_TRUE(NSControlAnimator::replayPending());

    ASSERT_TRUE(tmtest::waitFor([] { return !playingGroups().empty(); }));
    ASSERT_EQ(playingGroups().size(), 1u);
    EXPECT_EQ(playingGroups().front()->animationCount(), 2);
    // The duration of 0.05 s becomes 50 ms in each property animation.
    EXPECT_EQ(playingGroups().front()->animationAt(0)->duration(), 50);
    // The completion waits for the animation to end, not just to start.
    EXPECT_FALSE(completed);

    ASSERT_TRUE(tmtest::waitFor([&] { return completed; }));
    EXPECT_EQ(a->geometry(), QRect(200, 10, 50, 20));
    EXPECT_EQ(b->geometry(), QRect(10, 40, 80, 30));
    EXPECT_TRUE(NSControlAnimator::queuedAnimations().empty());
}

// twice starts from its latest registration at (100,0) and ends at (200,0). late was registered
// after its move, so its start and end are both (100,50). late still gets an item, but it does not
// move.
TEST_F(AnimationTest, TheLatestRegistrationIsTheStartingFrame)
{
    QWidget *twice = control({0, 0, 40, 40});
    QWidget *late = control({0, 50, 40, 40});
    {
        NSControlAnimator animator;
        animator.registerControl(twice);
        twice->move(100, 0);
        animator.registerControl(twice);
        twice->move(200, 0);
        late->move(100, 50);
        animator.registerControl(late); // after the change: no motion
        // Nothing is queued until the animator is released.
        ASSERT_EQ(NSControlAnimator::queuedAnimations().size(), 0u);
    }
    EXPECT_EQ(twice->geometry().topLeft(), QPoint(100, 0));
    EXPECT_EQ(late->geometry().topLeft(), QPoint(100, 50));
    ASSERT_EQ(NSControlAnimator::queuedAnimations().front().items.size(), 2u)
        << "one item per control however often it registered";
    ASSERT_TRUE(tmtest::waitFor(idle));
    EXPECT_EQ(twice->geometry().topLeft(), QPoint(200, 0));
    EXPECT_EQ(late->geometry().topLeft(), QPoint(100, 50));
}

TEST_F(AnimationTest, DurationTakesTheOptionKeyWhenItIsSet)
{
    optionDown = true;
    NSControlAnimator animator;
    EXPECT_DOUBLE_EQ(animator.duration(), 0.3) << "the default is not multiplied";
    animator.setDuration(1.0);
    EXPECT_DOUBLE_EQ(animator.duration(), 10.0);
    EXPECT_DOUBLE_EQ(AnimationContext::current()->duration(), 10.0);
    optionDown = false;
    animator.setDuration(0.6);
    EXPECT_DOUBLE_EQ(animator.duration(), 0.6);
    animator.setDuration(0);
    EXPECT_DOUBLE_EQ(animator.duration(), 0.0);
    EXPECT_DOUBLE_EQ(AnimationContext::current()->duration(), 0.6) << "0 is not applied";
}

// The first animator's curve and default 0.3 s give 300 ms. The second has duration 0, so it falls
// back to the context's kDefaultDuration and the default QEasingCurve.
TEST_F(AnimationTest, ReplayTakesTheGroupsCurveAndDuration)
{
    QWidget *curved = control({0, 0, 40, 40});
    QWidget *plain = control({0, 50, 40, 40});
    {
        NSControlAnimator animator;
        animator.setTimingFunction("ZBEaseOutBack");
        EXPECT_EQ(animator.timingFunction(), "ZBEaseOutBack");
        EXPECT_EQ(AnimationContext::current()->timingCurve(), *timingCurveNamed("ZBEaseOutBack"));
        animator.registerControl(curved);
        curved->move(100, 0);
    }
    {
        NSControlAnimator animator;
        animator.setDuration(0); // the group's own duration
        animator.registerControl(plain);
        plain->move(100, 50);
    }
    ASSERT_TRUE(tmtest::waitFor([] { return playingGroups().size() == 2; }));
    // The groups play in no fixed order, so each is matched to its control through the target of
    // its first animation.
    std::map<QObject *, QAbstractAnimation *> byTarget;
    for (QParallelAnimationGroup *g : playingGroups())
        byTarget[static_cast<QPropertyAnimation *>(g->animationAt(0))->targetObject()] = g->animationAt(0);
    auto *first = static_cast<QPropertyAnimation *>(byTarget[curved]);
    auto *second = static_cast<QPropertyAnimation *>(byTarget[plain]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->easingCurve(), *timingCurveNamed("ZBEaseOutBack"));
    EXPECT_EQ(first->duration(), 300);
    EXPECT_EQ(second->easingCurve(), QEasingCurve());
    EXPECT_EQ(second->duration(), int(AnimationContext::kDefaultDuration * 1000));
}

// The entries queue in release order, a single replay starts both groups, and the completions
// arrive in the same order: a, then b.
TEST_F(AnimationTest, TwoAnimatorsReplayInReleaseOrderFromOneTimer)
{
    QWidget *a = control({0, 0, 40, 40});
    QWidget *b = control({0, 50, 40, 40});
    std::vector<char> done;
    for (QWidget *c : {a, b}) {
        NSControlAnimator animator;
        animator.setDuration(0.02);
        animator.completionHandler = [&done, c, a] { done.push_back(c == a ? 'a' : 'b'); };
        animator.registerControl(c);
        c->move(120, c->y());
    }
    const auto &queued = NSControlAnimator::queuedAnimations();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].items[0].first, a);
    EXPECT_EQ(queued[1].items[0].first, b);
    ASSERT_TRUE(tmtest::waitFor([] { return !playingGroups().empty(); }));
    EXPECT_EQ(playingGroups().size(), 2u) << "one group per animator, both from one replay";
    EXPECT_TRUE(NSControlAnimator::queuedAnimations().empty());
    ASSERT_TRUE(tmtest::waitFor([&] { return done.size() == 2; }));
    EXPECT_EQ(done, (std::vector<char>{'a', 'b'}));
}

TEST_F(AnimationTest, CompletionRunsOnceEvenWithNothingToPlay)
{
    struct Case {
        const char *name;
        bool animations;
        bool registerOne;
    };
    // In both cases the control keeps its moved frame, and the handler runs once, later, from the
    // event loop. spin(20) then makes sure it does not run a second time.
    for (const Case &c : {Case{"animations off", false, true}, Case{"nothing registered", true, false}}) {
        SCOPED_TRACE(c.name);
        animationsOn = c.animations;
        QWidget *w = control({0, 0, 40, 40});
        int calls = 0;
        {
            NSControlAnimator animator;
            EXPECT_EQ(AnimationContext::current() != nullptr, c.animations);
            animator.completionHandler = [&] { ++calls; };
            if (c.registerOne)
                animator.registerControl(w);
            w->move(90, 90);
        }
        EXPECT_EQ(w->pos(), QPoint(90, 90)) << "the control keeps its new frame";
        EXPECT_EQ(calls, 0) << "never from inside the release";
        ASSERT_TRUE(tmtest::waitFor([&] { return calls == 1; }));
        tmtest::spin(20);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(w->pos(), QPoint(90, 90));
    }
}

// With nothing registered and no handler, the animator leaves no entry and no pending replay,
// unlike the handler cases above.
TEST_F(AnimationTest, WithoutACompletionHandlerAnEmptyAnimatorQueuesNothing)
{
    {
        NSControlAnimator animator;
    }
    EXPECT_TRUE(NSControlAnimator::queuedAnimations().empty());
    EXPECT_FALSE(NSControlAnimator::replayPending());
}

// Deleting a queued control before the replay must not block the other control or the completion.
TEST_F(AnimationTest, AControlThatDiesBeforeTheReplayIsLeftOut)
{
    QWidget *doomed = control({0, 0, 40, 40});
    QWidget *kept = control({0, 50, 40, 40});
    bool completed = false;
    {
        NSControlAnimator animator;
        animator.setDuration(0.02);
        animator.completionHandler = [&] { completed = true; };
        animator.registerControl(doomed);
        animator.registerControl(kept);
        doomed->move(50, 0);
        kept->move(50, 50);
    }
    delete doomed;
    ASSERT_TRUE(tmtest::waitFor([&] { return completed; }));
    EXPECT_EQ(kept->pos(), QPoint(50, 50));
}

// Registering a control whose 5 s move is still playing ends that group at once. The control lands
// at the move's end, the completion runs, and no group is left playing within the wait.
TEST_F(AnimationTest, RegisteringEndsAnAnimationStillPlaying)
{
    QWidget *w = control({0, 0, 40, 40});
    int completions = 0;
    {
        NSControlAnimator animator;
        animator.setDuration(5);
        animator.completionHandler = [&] { ++completions; };
        animator.registerControl(w);
        w->move(300, 0);
    }
    ASSERT_TRUE(tmtest::waitFor([] { return !playingGroups().empty(); }));
    NSControlAnimator next;
    next.registerControl(w);
    EXPECT_EQ(w->pos(), QPoint(300, 0)) << "the interrupted move lands at its end";
    EXPECT_EQ(completions, 1) << "an interrupted group still completes";
    EXPECT_TRUE(tmtest::waitFor([] { return AnimationContext::playingGroups() == 0; }, 500));
}

// animateAlpha inside a live animator joins its group and takes its 50 ms and easeIn. It starts
// only on release.
TEST_F(AnimationTest, ChangesSentWhileTheAnimatorLivesShareItsGroup)
{
    QWidget *w = control({0, 0, 40, 40});
    {
        NSControlAnimator animator;
        animator.setTimingFunction("easeIn");
        animator.setDuration(0.05);
        animateAlpha(w, 0.0);
        EXPECT_DOUBLE_EQ(alphaValue(w), 1.0) << "plays only when the animator goes";
    }
    ASSERT_EQ(playingGroups().size(), 1u);
    auto *fade = static_cast<QPropertyAnimation *>(playingGroups().front()->animationAt(0));
    EXPECT_EQ(fade->duration(), 50);
    EXPECT_EQ(fade->easingCurve(), *timingCurveNamed("easeIn"));
    ASSERT_TRUE(tmtest::waitFor(idle));
    EXPECT_DOUBLE_EQ(alphaValue(w), 0.0);
}

// spin(20) lets the first 5 s fade start. The second group then takes over the same property. The
// first group has nothing left to play, so its handler has already run when the second endGrouping
// returns.
TEST_F(AnimationTest, ANewerChangeOfAPropertyTakesOverFromAnOlderOne)
{
    QWidget *w = control({0, 0, 40, 40});
    bool firstDone = false;
    AnimationContext::beginGrouping();
    AnimationContext::current()->setDuration(5);
    AnimationContext::current()->setCompletionHandler([&] { firstDone = true; });
    animateAlpha(w, 0.0);
    AnimationContext::endGrouping();
    tmtest::spin(20);

    AnimationContext::beginGrouping();
    AnimationContext::current()->setDuration(0.02);
    animateAlpha(w, 1.0);
    AnimationContext::endGrouping();
    EXPECT_TRUE(firstDone) << "the older group has nothing left to play";
    ASSERT_TRUE(tmtest::waitFor(idle));
    EXPECT_DOUBLE_EQ(alphaValue(w), 1.0);
}

// currentAnimator hands out one shared animator while someone holds it. Once that holder lets go,
// the next call makes a new one, held only by the caller.
TEST_F(AnimationTest, CurrentAnimatorIsSharedWhileHeld)
{
    auto first = NSControlAnimator::currentAnimator();
    EXPECT_EQ(NSControlAnimator::currentAnimator(), first);
    NSControlAnimator *old = first.get();
    first.reset();
    auto second = NSControlAnimator::currentAnimator();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second.use_count(), 1) << "a new one, held only here (was " << old << ")";
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The deprecated move and resize helpers register the control before changing it. So the resize's
// registration at (70,80,40,40) becomes the starting frame, and only the size animates.
TEST_F(AnimationTest, MoveAndResizeRegisterFirst)
{
    QWidget *w = control({0, 0, 40, 40});
    {
        NSControlAnimator animator;
        animator.moveRectControl(w, 70, 80);
        animator.resizeRectControl(w, 10, 20); // registers again: only the resize plays
    }
    EXPECT_EQ(w->geometry(), QRect(70, 80, 40, 40));
    ASSERT_TRUE(tmtest::waitFor(idle));
    EXPECT_EQ(w->geometry(), QRect(70, 80, 10, 20));
}
#pragma GCC diagnostic pop

// A window that fades before it closes, as the log and mailing-list windows do.
class FadingWindow : public QWidget {
public:
    NSWindowCloseAnimation *closeAnimation = new NSWindowCloseAnimation(this);
    int closes = 0;
    bool quitting = false;

protected:
    // While a fade is possible and the window is not quitting, the close starts the fade and is
    // ignored. closes counts only the closes that were accepted.
    void closeEvent(QCloseEvent *event) override
    {
        if (!quitting && closeAnimation->shouldAnimate()) {
            closeAnimation->animate();
            event->ignore();
            return;
        }
        ++closes;
        event->accept();
    }
};

// shouldAnimate needs a visible window and animations on. On an orphan, animate() also leaves no
// group open.
TEST_F(AnimationTest, ShouldAnimateOnlyForAVisibleWindowWithAnimationsOn)
{
    FadingWindow w;
    EXPECT_FALSE(w.closeAnimation->shouldAnimate()) << "hidden";
    w.show();
    EXPECT_TRUE(w.closeAnimation->shouldAnimate());
    animationsOn = false;
    EXPECT_FALSE(w.closeAnimation->shouldAnimate());
    NSWindowCloseAnimation orphan(nullptr);
    EXPECT_FALSE(orphan.shouldAnimate());
    orphan.animate(); // nothing to fade; leaves no group open
    EXPECT_EQ(AnimationContext::current(), nullptr);
}

// A second close during the fade adds no new group. After the fade the window hides, closes is 1,
// and its opacity is back at 1. The later spin checks that no extra close arrives.
TEST_F(AnimationTest, CloseFadesTheWindowThenClosesIt)
{
    FadingWindow w;
    w.show();
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.closes, 0);
    ASSERT_EQ(playingGroups().size(), 1u);
    auto *fade = static_cast<QPropertyAnimation *>(playingGroups().front()->animationAt(0));
    EXPECT_EQ(fade->duration(), 300);
    EXPECT_EQ(fade->easingCurve(), *timingCurveNamed("default"));

    w.close(); // a second close during the fade
    EXPECT_EQ(playingGroups().size(), 1u) << "no second fade";
    EXPECT_TRUE(w.isVisible());

    ASSERT_TRUE(tmtest::waitFor([&] { return !w.isVisible(); }));
    EXPECT_EQ(w.closes, 1);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0) << "seen again when shown again";
    tmtest::spin(50);
    EXPECT_EQ(w.closes, 1);
}

// Inside an animator the fade keeps its own 300 ms and default curve, not the animator's 2 s and
// easeIn.
TEST_F(AnimationTest, TheFadeKeepsItsOwnTimingInsideAnAnimator)
{
    FadingWindow w;
    w.show();
    {
        NSControlAnimator animator;
        animator.setDuration(2);
        animator.setTimingFunction("easeIn");
        w.close();
    }
    ASSERT_EQ(playingGroups().size(), 1u);
    auto *fade = static_cast<QPropertyAnimation *>(playingGroups().front()->animationAt(0));
    EXPECT_EQ(fade->duration(), 300);
    EXPECT_EQ(fade->easingCurve(), *timingCurveNamed("default"));
    ASSERT_TRUE(tmtest::waitFor([&] { return w.closes == 1; }));
}

TEST_F(AnimationTest, WithoutAnimationsOrWhenQuittingTheWindowClosesAtOnce)
{
    for (bool quitting : {false, true}) {
        // The first pass closes at once because animations are off. The second closes at once
        // because quitting is set, even though animations are on.
        animationsOn = quitting; // quitting skips the fade even with animations on
        FadingWindow w;
        w.quitting = quitting;
        w.show();
        w.close();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.closes, 1);
        EXPECT_TRUE(playingGroups().empty());
    }
}

} // namespace
