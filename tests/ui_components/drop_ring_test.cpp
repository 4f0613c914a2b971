/*
 * Tests the drop ring widget: the glow ring sizes worked out from a surface size, how the glow and
 * focus-ring modes paint, which setters repaint, the changed signal on show and hide, and the
 * ring's override-cursor stack. The helpers render the widget offscreen into a transparent image
 * and check whether every pixel is fully transparent, so painting is judged by sampling pixel
 * alpha and colour. Tests that change application-wide state, the palette or the override cursor,
 * put it back before they end.
 */
#include "ui_components/drop_ring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include <cmath>
#include <vector>

namespace {

// Renders the ring and its children into an image of the widget's size; because the image starts
// transparent, any nonzero alpha came from the ring's own painting.
QImage render(ZBDropRing &ring)
{
    QImage out(ring.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    ring.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

// True only when every pixel has alpha zero, so an empty image also counts as blank.
bool blank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

TEST(DropRingGlow, RingsForTheSurfaceSizes)
{
    struct Case {
        QSizeF size;
        std::size_t rings;
        double disc;
    };
    // The expected disc diameters equal half the surface diagonal: for 600x400, sqrt(600²+400²) is
    // about 721.11, so the disc is 360.555 and 37 rings reach 360.555+36*10 = 720.555, still
    // within twice the disc. For 600x450 the disc is 375 and 38 rings end at 745, within 750.
    for (const Case &c : {Case{{600, 400}, 37, 360.555}, Case{{600, 450}, 38, 375.0},
                          Case{{10, 10}, 1, 7.071}, Case{{0, 0}, 1, 0.0}}) {
        // Tags failures with the width, since the loop alone would not show which case failed.
        SCOPED_TRACE(c.size.width());
        const auto rings = ZBDropRing::glowRings(c.size);
        ASSERT_EQ(rings.size(), c.rings);
        const double d = ZBDropRing::glowDiscDiameter(c.size);
        EXPECT_NEAR(d, c.disc, 1e-3);
        for (std::size_t k = 0; k < rings.size(); ++k)
            EXPECT_NEAR(rings[k].diameter, d + 10.0 * double(k), 1e-6) << k;
        EXPECT_EQ(rings.front().alphaByte, 10);
        EXPECT_LE(rings.back().diameter, 2 * d + 1e-9) << "reaches the corners at most";
    }

    const auto main = ZBDropRing::glowRings({600, 400});
    std::vector<int> alphas;
    for (const auto &ring : main)
        alphas.push_back(ring.alphaByte);
    // For 600x400 the alpha bytes start 10, 14, 19 and end 173, 177; being sorted means no ring is
    // more opaque than the one outside it.
    EXPECT_EQ(std::vector<int>(alphas.begin(), alphas.begin() + 3), (std::vector<int>{10, 14, 19}));
    EXPECT_EQ(std::vector<int>(alphas.end() - 2, alphas.end()), (std::vector<int>{173, 177}));
    EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end()));
}

TEST(DropRingGlow, PaintsANearlyOpaqueDiscInFadingRings)
{
    ZBDropRing ring;
    ring.resize(600, 400);
    ring.mode = ZBDropRing::glow;
    // A hidden ring paints nothing even in glow mode.
    EXPECT_TRUE(blank(render(ring))) << "nothing before show";
    ring.show();
    const QImage out = render(ring);
    const QColor highlight = ring.palette().color(QPalette::Highlight);
    const QColor centre = out.pixelColor(300, 200);
    // The centre alpha is expected to be 255 minus the first ring's alpha byte of 10.
    EXPECT_EQ(centre.alpha(), 255 - 10);
    EXPECT_NEAR(centre.red(), highlight.red(), 2);
    EXPECT_NEAR(centre.blue(), highlight.blue(), 2);
    // Along the diagonal the rings grow more transparent towards the corner.
    const int nearDisc = out.pixelColor(300 + 140, 200 + 93).alpha();
    const int nearCorner = out.pixelColor(8, 6).alpha();
    EXPECT_GT(nearDisc, nearCorner);
    EXPECT_GT(nearCorner, 0);
}

TEST(DropRingFocus, TheRectangleAndItsCorners)
{
    // The focus rect sits one unit inside the inset on every side: inset 4 on 100x40 gives
    // (5,5,90,30), and inset 0 gives (1,1,98,38).
    EXPECT_EQ(ZBDropRing::focusRingRect({100, 40}, 4), QRectF(5, 5, 90, 30));
    EXPECT_EQ(ZBDropRing::focusRingRect({100, 40}, 0), QRectF(1, 1, 98, 38));

    ZBDropRing ring;
    ring.resize(100, 40);
    ring.setInset(4);
    ring.show();
    QImage square = render(ring);
    EXPECT_GT(square.pixelColor(5, 20).alpha(), 100) << "on the left edge";
    EXPECT_GT(square.pixelColor(50, 5).alpha(), 100) << "on the top edge";
    EXPECT_GT(square.pixelColor(5, 5).alpha(), 100) << "a square corner";
    EXPECT_EQ(square.pixelColor(50, 20).alpha(), 0) << "inside stays clear";
    // x=1 lies inside the 4-unit inset band, left of the rect edge at 5.
    EXPECT_EQ(square.pixelColor(1, 20).alpha(), 0) << "the inset stays clear";

    // A negative radius still gives a square corner, while a radius of 20 curves the stroke away
    // from the corner pixel (5,5).
    ring.setCornerRadius(-3);
    EXPECT_GT(render(ring).pixelColor(5, 5).alpha(), 100) << "negative: square";
    ring.setCornerRadius(20);
    EXPECT_EQ(render(ring).pixelColor(5, 5).alpha(), 0) << "rounded";
}

TEST(DropRingFocus, DrawnInTheSystemsTranslucentKeyboardFocusColour)
{
    // The themed palette is applied app-wide and restored right after sampling, so later tests see
    // the original colours.
    const QPalette saved = QGuiApplication::palette();
    QPalette themed = saved;
    themed.setColor(QPalette::Highlight, QColor(200, 40, 90));
    QApplication::setPalette(themed);
    ZBDropRing ring;
    ring.resize(100, 40);
    ring.show();
    // With the default inset of 0, x=1 lies on the left edge of the rect (1,1,98,38).
    const QColor edge = render(ring).pixelColor(1, 20);
    QApplication::setPalette(saved);

    EXPECT_NEAR(edge.red(), 200, 3);
    EXPECT_NEAR(edge.green(), 40, 3);
    EXPECT_NEAR(edge.blue(), 90, 3);
    EXPECT_NEAR(edge.alpha(), 127, 2) << "the focus indicator is half transparent";
}

TEST(DropRingFocus, NothingWhenHiddenOrForAnUnknownMode)
{
    // drawMode(2) is neither named mode; after show it is the only one that still paints nothing.
    for (auto mode : {ZBDropRing::focusRing, ZBDropRing::glow, ZBDropRing::drawMode(2)}) {
        ZBDropRing ring;
        ring.resize(60, 40);
        ring.mode = mode;
        EXPECT_TRUE(blank(render(ring)));
        ring.show();
        EXPECT_EQ(blank(render(ring)), mode == 2);
    }
}

// Counts the repaints the ring asks for.
class CountingRing : public ZBDropRing {
public:
    // Counts paintEvent calls; paintsAfter resets it before each change.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        ZBDropRing::paintEvent(event);
    }
};

// Handles pending events first so earlier updates are not counted, zeroes the counter, runs the
// change, then handles events again so any scheduled repaint actually happens before the count is
// returned.
int paintsAfter(CountingRing &ring, const std::function<void()> &change)
{
    QCoreApplication::processEvents();
    ring.paints = 0;
    change();
    QCoreApplication::processEvents();
    return ring.paints;
}

TEST(DropRingState, OnlyRealChangesOfRadiusAndInsetRepaint)
{
    CountingRing ring;
    ring.resize(50, 50);
    // Calls QWidget's show directly, not the ring's own show, so the widget becomes visible
    // without the ring's show handling.
    ring.QWidget::show();
    // Sets the values once so the identical calls below are expected to do nothing.
    ring.setCornerRadius(6);
    ring.setInset(2);
    EXPECT_EQ(paintsAfter(ring, [&] { ring.setCornerRadius(6); }), 0);
    EXPECT_EQ(paintsAfter(ring, [&] { ring.setInset(2); }), 0);
    EXPECT_GT(paintsAfter(ring, [&] { ring.setInset(3); }), 0);
    // setShouldDraw repaints even when the value is unchanged.
    EXPECT_GT(paintsAfter(ring, [&] { ring.setShouldDraw(ring.shouldDraw()); }), 0)
        << "shouldDraw repaints every time";
}

TEST(DropRingState, ShowAndHideSignalOnceAfterTheFlagChanged)
{
    ZBDropRing ring;
    std::vector<bool> seen;
    // Recording shouldDraw inside the slot shows the flag is already updated when changed is
    // emitted.
    QObject::connect(&ring, &ZBDropRing::changed, [&] { seen.push_back(ring.shouldDraw()); });
    ring.setCornerRadius(8);
    ring.setInset(3);
    ring.show();
    EXPECT_EQ(seen, (std::vector<bool>{true}));
    EXPECT_EQ(ring.cornerRadius(), 8);
    // Hiding also resets the corner radius, inset and mode to their defaults.
    ring.hide();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(ring.cornerRadius(), 0);
    EXPECT_EQ(ring.inset(), 0);
    EXPECT_EQ(ring.mode, ZBDropRing::focusRing);

    QWidget view;
    view.resize(300, 200);
    auto *other = new QWidget(&view);
    other->resize(10, 10);
    // showInNSView reparents the ring into the view, fills it, stacks it above the other child and
    // sets shouldDraw, but emits no changed signal.
    ring.showInNSView(&view);
    EXPECT_EQ(seen.size(), 2u) << "no signal";
    EXPECT_EQ(ring.parentWidget(), &view);
    EXPECT_EQ(ring.geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(view.children().last(), &ring) << "topmost";
    EXPECT_TRUE(ring.shouldDraw());
    ring.setParent(nullptr); // the view must not delete the stack object
}

TEST(DropRingCursor, OnlyTheRingsOwnCursorsArePopped)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor); // someone else's
    ZBDropRing ring;
    // With no ring cursor pushed, hide must leave the foreign wait cursor in place.
    ring.hide(); // nothing of ours to pop
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    struct Case {
        void (*push)();
        Qt::CursorShape shape;
    };
    // Each call pushes one override cursor, so the top shape follows the last push and the ring
    // counts three of its own.
    for (const Case &c : {Case{ZBDropRing::setCursorToDragLink, Qt::DragLinkCursor},
                          Case{ZBDropRing::setCursorToDragCopy, Qt::DragCopyCursor},
                          Case{ZBDropRing::setCursorToOperationNotAllowed, Qt::ForbiddenCursor}}) {
        c.push();
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), c.shape);
    }
    EXPECT_EQ(ZBDropRing::pushedCursors(), 3);
    // clearCursor pops only the top one, leaving the drag-copy cursor on top.
    ZBDropRing::clearCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::DragCopyCursor);
    ring.hide();
    ring.hide();
    ring.hide();
    // The first two hides pop the ring's remaining two cursors; the third finds none of the ring's
    // left and leaves the wait cursor.
    EXPECT_EQ(ZBDropRing::pushedCursors(), 0);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Pops the foreign cursor pushed at the start of the test.
    QGuiApplication::restoreOverrideCursor();
}

} // namespace
