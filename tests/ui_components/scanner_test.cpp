/*
 * Tests a scanner animation in three layers. ScannerMotion is a model driven only by the tick
 * numbers passed to start, frame and stop. The scanner_imaging functions build the base and
 * treated pictures. The scannerGraphic widget holds a motion, a QTimer child and a replaceable
 * clock. Motion tests call start, then frame with rising ticks, then stop, which begins a glide
 * that ends on the frame that returns true. Widget tests go through DrivenScanner, whose settable
 * tick counter and fixed noise seed make animationFrame and painting repeatable. Imaging tests
 * check pixels against a 64-point icon with a white and a black half.
 */
#include "services/program_images.h"
#include "ui_components/scanner_graphic.h"
#include "ui_components/scanner_imaging.h"
#include "ui_components/scanner_motion.h"
#include "utilities/geometry.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <random>
#include <vector>

using ui_components::ScannerMotion;
namespace imaging = ui_components::scanner_imaging;
using Mode = ScannerMotion::Mode;

namespace {

double radiusFromCentre(QPointF p)
{
    // Distance from (128, 128), the middle of the 256-point control, so spiral points can be
    // checked by their radius alone.
    return std::hypot(p.x() - 128, p.y() - 128);
}

TEST(ScannerMotionPath, SpiralOutAndBackIn)
{
    ScannerMotion m;
    // The map holds one length per step, 601 in all; the loop below checks that they add up to
    // totalDistance.
    ASSERT_EQ(m.map().size(), 601u);
    EXPECT_DOUBLE_EQ(m.map()[0], 1.5) << "from the centre to the first sample";
    EXPECT_NEAR(m.totalDistance(), 3706, 1.0);
    double sum = 0;
    for (double length : m.map())
        sum += length;
    EXPECT_DOUBLE_EQ(sum, m.totalDistance());

    // Distance 0 is the first sample, 1.5 points from the centre, matching the first map entry.
    EXPECT_NEAR(radiusFromCentre(m.pointFromDistance(0)), 1.5, 1e-9);
    double widest = 0;
    // Samples the path every 5 points to find its outermost turn, about 121.5 from the centre.
    for (double d = 0; d <= m.totalDistance(); d += 5)
        widest = std::max(widest, radiusFromCentre(m.pointFromDistance(d)));
    EXPECT_NEAR(widest, 121.5, 0.5);
    EXPECT_NEAR(radiusFromCentre(m.spiralPoint(0.1 * 600, 0)), 1.5, 1e-9)
        << "the path ends where it began";
    EXPECT_LT(radiusFromCentre(m.pointFromDistance(m.totalDistance())), 2.0);
    // A distance past the end yields (0, 0) rather than the last point of the path.
    EXPECT_EQ(m.pointFromDistance(m.totalDistance() + 1), QPointF(0, 0));
}

TEST(ScannerMotionFrames, LensAndPulseFollowTheTicks)
{
    ScannerMotion m;
    // The parked lens spans x from -66 to -2, so it is wholly left of the control.
    EXPECT_EQ(m.lens(), QRectF(-66, 0, 64, 64)) << "parked outside the left edge";
    m.start(1000);
    EXPECT_EQ(m.mode(), Mode::scanning);

    m.frame(1000);
    // Progress 0 puts the 64-point lens centred on (129.5, 128): 129.5 - 32 = 97.5 and 128 - 32 =
    // 96.
    EXPECT_EQ(m.lens(), QRectF(97.5, 96, 64, 64)) << "centred on (129.5, 128) at progress 0";

    struct Pulse {
        int tick;
        QRectF ring;
    };
    // The ring width rises by 64/30 per tick to 64 at tick 30 and falls back by tick 60. For
    // example, tick 15 gives 32 and tick 61 gives 2.1333. Ticks 0 and 60 give 2 rather than 0.
    for (const Pulse &p : {Pulse{0, {32, 32, 2, 2}}, Pulse{15, {16, 16, 32, 32}},
                           Pulse{30, {0, 0, 64, 64}}, Pulse{45, {16, 16, 32, 32}},
                           Pulse{60, {32, 32, 2, 2}}, Pulse{61, {30.9333, 30.9333, 2.1333, 2.1333}}}) {
        m.frame(1000 + p.tick);
        EXPECT_NEAR(m.pulse().left(), p.ring.left(), 1e-3) << "tick " << p.tick;
        EXPECT_NEAR(m.pulse().width(), p.ring.width(), 1e-3) << "tick " << p.tick;
        EXPECT_EQ(m.pulse().width(), m.pulse().height());
    }

    // The lens stays wholly inside, sliding along the edges on the outer turns,
    // and the cycle starts again every 1800 ticks.
    double minLeft = 1e9, maxRight = -1e9;
    // One whole 1800-tick cycle in steps of 3: the lens must never leave the control vertically,
    // and it must touch both side edges.
    for (int tick = 0; tick < 1800; tick += 3) {
        m.frame(1000 + tick);
        minLeft = std::min(minLeft, m.lens().left());
        maxRight = std::max(maxRight, m.lens().right());
        ASSERT_GE(m.lens().top(), 0);
        ASSERT_LE(m.lens().bottom(), 256);
    }
    EXPECT_EQ(minLeft, 0);
    EXPECT_EQ(maxRight, 256);
    // Tick 1800 is progress 0 again, so the lens is back at its starting place.
    m.frame(1000 + 1800);
    EXPECT_EQ(m.lens(), QRectF(97.5, 96, 64, 64));
    // 2 × 1800 + 30 lands on a pulse peak in a later cycle, so the pulse wraps with the cycle.
    m.frame(1000 + 2 * 1800 + 30);
    EXPECT_EQ(m.pulse(), QRectF(0, 0, 64, 64));
}

TEST(ScannerMotionFrames, FramesReportTheAreasToRepaint)
{
    ScannerMotion m;
    m.start(0);
    m.frame(0);
    std::vector<QRectF> areas;
    // The callback receives each area this frame needs repainted.
    m.frame(100, [&](const QRectF &r) { areas.push_back(r); });
    ASSERT_EQ(areas.size(), 2u);
    // Grown by 4 on every side: 64 + 8 = 72, and 97.5 - 4 = 93.5.
    EXPECT_EQ(areas[0], QRectF(97.5 - 4, 96 - 4, 72, 72)) << "the old lens, grown by 4";
    EXPECT_EQ(areas[1], m.lens().adjusted(-4, -4, 4, 4));
}

TEST(ScannerMotionGlide, GlidesOffToTheTopLeftAt440PointsPerSecond)
{
    ScannerMotion m;
    m.start(0);
    m.frame(0);
    m.stop(10);
    EXPECT_EQ(m.mode(), Mode::exiting);
    // From the lens at (97.5, 96) to the parked place at (-66, 0) is hypot(163.5, 96) ≈ 189.6
    // points. At 440 points a second and 60 ticks a second, that gives 189.6 / 440 × 60 ≈ 25.85
    // ticks.
    const double expected = std::hypot(97.5 + 66, 96) / 440 * 60;
    EXPECT_NEAR(m.glideDuration(), expected, 1e-9);
    EXPECT_NEAR(m.glideDuration(), 25.85, 0.01);

    // Where the glide comes to rest: just beyond the left edge, near the top.
    const QPointF rest = TAV2020::NSPointFromCenter(0, 256, m.glideTo().x(), m.glideTo().y());
    // The rest point lies just beyond the left edge, near the top.
    EXPECT_NEAR(rest.x(), -67.5, 0.05);
    EXPECT_NEAR(rest.y(), 9.1, 0.05);

    // It swings up and to the left, and ends on the first frame past its length.
    QPointF previous = m.lens().topLeft();
    // Ticks 11 to 35 all fall within 25.85 ticks of the stop at 10, so each frame moves the lens
    // up and reports no end.
    for (int tick = 11; tick <= 35; ++tick) {
        const bool ended = m.frame(tick);
        EXPECT_LT(m.lens().top(), previous.y()) << "tick " << tick;
        previous = m.lens().topLeft();
        EXPECT_FALSE(ended) << "tick " << tick;
        EXPECT_EQ(m.mode(), Mode::exiting);
    }
    std::vector<QRectF> areas;
    // Tick 36 is the first frame past 10 + 25.85. It returns true, turns the mode idle and reports
    // an empty QRectF, which stands for the whole control.
    EXPECT_TRUE(m.frame(36, [&](const QRectF &r) { areas.push_back(r); }));
    EXPECT_EQ(m.mode(), Mode::idle);
    EXPECT_NE(std::find(areas.begin(), areas.end(), QRectF()), areas.end())
        << "the whole control is repainted";
    EXPECT_NEAR(m.lens().left(), -67.5, 1.5);
    EXPECT_NEAR(m.lens().top(), 9.1, 1.5);
    EXPECT_LE(m.lens().right(), 0) << "wholly outside";
}

TEST(ScannerMotionGlide, AGlideOfNoLengthEndsOnItsFirstFrame)
{
    ScannerMotion m;
    m.start(0);
    // Without a frame, the lens is still at (-66, 0), so the glide has zero length.
    m.stop(0); // the lens still parked where it glides to
    EXPECT_EQ(m.glideDuration(), 0);
    EXPECT_TRUE(m.frame(0));
    EXPECT_EQ(m.mode(), Mode::idle);
    // Even with zero length, the lens position must come out as finite numbers.
    EXPECT_TRUE(std::isfinite(m.lens().left()) && std::isfinite(m.lens().top()));
}

TEST(ScannerMotionGlide, StartDuringTheGlideScansFromTheBeginning)
{
    ScannerMotion m;
    m.start(0);
    m.frame(500);
    m.stop(500);
    m.frame(505);
    // Starting during the glide drops the glide; the frame at the new start tick is progress 0.
    m.start(600);
    EXPECT_EQ(m.mode(), Mode::scanning);
    m.frame(600);
    EXPECT_EQ(m.lens(), QRectF(97.5, 96, 64, 64));
}

// --- the widget ----------------------------------------------------------------

struct DrivenScanner {
    DrivenScanner()
    {
        // Time comes from the ticks field, so each test chooses the tick that animationFrame sees.
        scanner.setClock([this] { return ticks; });
        // A fixed seed makes the noise in the treated picture the same on every run.
        scanner.setRandomSeed(7);
    }
    // The animation timer is found as a child of the widget; it is null before the first start and
    // again once the animation ends.
    QTimer *timer() const { return scanner.findChild<QTimer *>(); }

    std::int64_t ticks = 0;
    scannerGraphic scanner;
};

TEST(ScannerGraphicRun, StartStopPauseResume)
{
    DrivenScanner d;
    EXPECT_EQ(d.scanner.size(), QSize(256, 256));
    d.scanner.pause();
    d.scanner.resume();
    // With no animation running, pause and resume change nothing and create no timer.
    EXPECT_FALSE(d.scanner.isRunning()) << "nothing to pause or resume";
    EXPECT_EQ(d.timer(), nullptr);

    d.scanner.start();
    ASSERT_TRUE(d.scanner.isRunning());
    ASSERT_NE(d.timer(), nullptr);
    EXPECT_TRUE(d.timer()->isActive());
    // A repeating 16 ms timer drives the frames.
    EXPECT_EQ(d.timer()->interval(), 16);
    EXPECT_FALSE(d.timer()->isSingleShot());

    d.ticks = 100;
    d.scanner.animationFrame();
    const QRectF atPause = d.scanner.motion().lens();
    d.scanner.pause();
    EXPECT_TRUE(d.scanner.isRunning());
    EXPECT_FALSE(d.timer()->isActive());
    EXPECT_EQ(d.scanner.motion().mode(), Mode::scanning);

    // After the pause the lens is where it would have been without it.
    d.ticks = 400;
    // The lens after the pause is compared with an uninterrupted run at tick 400, so time keeps
    // counting while paused.
    d.scanner.resume();
    EXPECT_TRUE(d.timer()->isActive());
    d.scanner.animationFrame();
    ScannerMotion reference;
    reference.start(0);
    reference.frame(400);
    EXPECT_EQ(d.scanner.motion().lens(), reference.lens());
    EXPECT_NE(d.scanner.motion().lens(), atPause);

    QTimer *timer = d.timer();
    d.ticks = 450;
    // Restarting keeps the timer object but takes tick 450 as the new start, so the next frame is
    // progress 0.
    d.scanner.start(); // restart: same timer, fresh clock
    EXPECT_EQ(d.timer(), timer);
    d.scanner.animationFrame();
    EXPECT_EQ(d.scanner.motion().lens(), QRectF(97.5, 96, 64, 64));

    d.scanner.stop();
    EXPECT_TRUE(d.scanner.isRunning());
    // Stopping at the starting place gives the same 25.85-tick glide as before, so 25 ticks in it
    // is still under way.
    d.ticks += 25;
    d.scanner.animationFrame();
    EXPECT_TRUE(d.scanner.isRunning()) << "the glide lasts 25.9 ticks";
}

TEST(ScannerGraphicRun, TheAnimationEndsAfterTheGlide)
{
    DrivenScanner d;
    // Start and stop both happen at tick 0, so the glide ends between tick 25 and tick 26.
    d.scanner.start();
    d.scanner.animationFrame();
    d.scanner.stop();
    d.ticks = 25;
    d.scanner.animationFrame();
    EXPECT_TRUE(d.scanner.isRunning());
    d.ticks = 26;
    d.scanner.animationFrame();
    EXPECT_FALSE(d.scanner.isRunning());
    // When the glide ends, the timer is removed as well as the running state.
    EXPECT_EQ(d.timer(), nullptr);
    d.scanner.stop(); // no animation: nothing moves
    EXPECT_FALSE(d.scanner.isRunning());
}

// --- the pictures --------------------------------------------------------------

// A 64 x 64 icon: transparent, with an opaque square (white left half, black
// right half) in its middle.
// 64 x 64: a white and a black bar on transparency.
QImage testBitmap()
{
    // The opaque square covers 16 to 48 on both axes: white for x 16–31, black for x 32–47.
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.fillRect(16, 16, 16, 32, Qt::white);
    p.fillRect(32, 16, 16, 32, Qt::black);
    return icon;
}

// The same as a picture.
ProgramImages::Picture testIcon()
{
    return ProgramImages::Picture(testBitmap());
}

imaging::Random seeded(unsigned seed)
{
    // The engine sits behind a shared_ptr, so copies of the returned function share one sequence
    // instead of each repeating the same numbers.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); };
}

TEST(ScannerImaging, ColourTableSqueezesANegativeInto38To216)
{
    const auto table = imaging::colourTable();
    // The table is a falling ramp: 0 maps to 216, 128 to 126 and 255 to 38, and the loop checks
    // that no entry rises.
    EXPECT_EQ(table[0], 216);
    EXPECT_EQ(table[128], 126);
    EXPECT_EQ(table[255], 38);
    for (int i = 1; i < 256; ++i)
        ASSERT_LE(table[std::size_t(i)], table[std::size_t(i - 1)]);

    // White, the icon and the noise, then the table: every channel in range.
    QImage picture = imaging::makePicture(QSizeF(64, 64), 1);
    {
        QPainter p(&picture);
        p.fillRect(picture.rect(), Qt::white);
        p.drawImage(0, 0, testBitmap());
    }
    // Noise first, then the table, so even noisy white and black end inside 38–216, and both ends
    // are reached.
    imaging::addNoise(picture, QSizeF(64, 64), seeded(3));
    imaging::applyColourTable(picture);
    int lowest = 255, highest = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb p = picture.pixel(x, y);
            for (int c : {qRed(p), qGreen(p), qBlue(p)}) {
                lowest = std::min(lowest, c);
                highest = std::max(highest, c);
            }
            ASSERT_EQ(qAlpha(p), 255);
        }
    EXPECT_EQ(lowest, 38) << "white";
    EXPECT_EQ(highest, 216) << "black";
}

TEST(ScannerImaging, ColourBlendKeepsTheTintsHueAndThePicturesLightness)
{
    struct Case {
        QColor backdrop;
        bool brighter; // than the tint's own lightness
    };
    // Light grey comes out lighter than the tint, while near-black and dark red come out darker.
    // In every case the hue stays the tint's.
    for (const Case &c : {Case{QColor(230, 230, 230), true}, Case{QColor(20, 20, 20), false},
                          Case{QColor(200, 40, 40), false}}) {
        QImage picture = imaging::makePicture(QSizeF(1, 1), 1);
        picture.fill(c.backdrop);
        imaging::colourBlend(picture, imaging::kTint);
        const QColor result = picture.pixelColor(0, 0);
        EXPECT_EQ(result.alpha(), 255);
        EXPECT_NEAR(result.hslHueF(), imaging::kTint.hslHueF(), 0.03) << c.backdrop.name().toStdString();
        EXPECT_EQ(result.lightnessF() > imaging::kTint.lightnessF(), c.brighter);
    }
    QImage clear = imaging::makePicture(QSizeF(1, 1), 1);
    imaging::colourBlend(clear, imaging::kTint);
    // A transparent pixel carries no lightness, so it becomes the plain tint.
    EXPECT_EQ(clear.pixelColor(0, 0), imaging::kTint) << "transparent takes the plain tint";
}

TEST(ScannerImaging, ProcessedPictureIsTintedCutToTheIconAndRuled)
{
    const QSizeF size(64, 64);
    const QImage base = imaging::renderBase(testIcon(), size, 1);
    const QImage processed = imaging::renderProcessed(base, size, 1, seeded(11));
    ASSERT_EQ(processed.size(), QSize(64, 64));

    const QColor tint = imaging::kTint;
    // Even rows outside the icon are the tint scaled by 127/255 in each channel; odd rows are the
    // tint itself.
    const QColor ruled(int(tint.red() * 127 / 255.0), int(tint.green() * 127 / 255.0),
                       int(tint.blue() * 127 / 255.0));
    double evenInside = 0, oddInside = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QColor c = processed.pixelColor(x, y);
            ASSERT_EQ(c.alpha(), 255);
            const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
            if (!inside) {
                // Outside the icon's shape: the plain tint, darker on the lines.
                const QColor expected = y % 2 == 0 ? ruled : tint;
                ASSERT_NEAR(c.red(), expected.red(), 1) << x << "," << y;
                ASSERT_NEAR(c.green(), expected.green(), 1) << x << "," << y;
                ASSERT_NEAR(c.blue(), expected.blue(), 1) << x << "," << y;
            } else {
                (y % 2 == 0 ? evenInside : oddInside) += c.lightnessF();
            }
        }
    // Inside the icon, the even rows together must be less than 70% as light as the odd rows.
    EXPECT_LT(evenInside, oddInside * 0.7) << "lines every 2 points darken the even rows";

    // Inside, the negative: the white half dark, the black half light.
    auto lightness = [&](int x0) {
        double sum = 0;
        for (int y = 17; y < 48; y += 2)
            for (int x = x0; x < x0 + 12; ++x)
                sum += processed.pixelColor(x, y).lightnessF();
        return sum;
    };
    EXPECT_LT(lightness(18), lightness(34));
}

TEST(ScannerImaging, PicturesFollowThePixelDensity)
{
    const QImage base = imaging::renderBase(testIcon(), QSizeF(32, 32), 2);
    EXPECT_EQ(base.size(), QSize(64, 64));
    EXPECT_EQ(base.devicePixelRatio(), 2);
    const QImage processed = imaging::renderProcessed(base, QSizeF(32, 32), 2, seeded(1));
    EXPECT_EQ(processed.size(), QSize(64, 64));
    // One line is one point: two pixel rows dark, two light.
    const QColor edge = processed.pixelColor(1, 0);
    EXPECT_EQ(processed.pixelColor(1, 1), edge);
    EXPECT_GT(processed.pixelColor(1, 2).lightnessF(), edge.lightnessF());
}

// --- painting ------------------------------------------------------------------

QImage render(scannerGraphic &scanner)
{
    // Renders the widget onto a transparent image of its size so single pixels can be checked.
    QImage out(scanner.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    scanner.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

TEST(ScannerGraphicPaint, IdleShowsTheIconRunningAddsTheLens)
{
    DrivenScanner d;
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    // The 128-pixel icon fills the whole 256-point control, as the red at the centre and in the
    // corner shows.
    icon.fill(QColor(200, 60, 40));
    d.scanner.setIcon(icon);
    ASSERT_FALSE(d.scanner.imageBase().isNull());

    const QImage idle = render(d.scanner);
    EXPECT_EQ(idle.pixelColor(128, 128), QColor(200, 60, 40));
    EXPECT_EQ(idle.pixelColor(5, 250), QColor(200, 60, 40));

    d.scanner.start();
    d.scanner.animationFrame(); // lens at 97.5, 96
    const QImage running = render(d.scanner);
    EXPECT_EQ(running.pixelColor(5, 250), QColor(200, 60, 40)) << "only the icon outside the lens";
    // (129, 120) lies inside the lens, which spans x 97.5–161.5 and y 96–160, so it shows the
    // treated picture.
    const QColor inLens = running.pixelColor(129, 120);
    EXPECT_NEAR(inLens.hslHueF(), imaging::kTint.hslHueF(), 0.05) << "the treated picture";
    // (129, 96) is on the top edge of the lens, where the rim is drawn.
    const QColor rim = running.pixelColor(129, 96);
    EXPECT_GT(rim.blue(), 200);
    EXPECT_GT(rim.green(), 180) << "the rim in the ring colour";

    // Paused and gliding: still painted.
    d.scanner.pause();
    EXPECT_NE(render(d.scanner).pixelColor(129, 120), QColor(200, 60, 40));
}

TEST(ScannerGraphicIcon, ShowsThePictureItIsGivenAndNoneClearsIt)
{
    QImage red(16, 16, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    const ProgramImages::Picture image(red);
    const ProgramImages::Picture other(red);
    DrivenScanner d;
    d.scanner.setIcon(image);
    EXPECT_EQ(d.scanner.icon(), image);
    // Two pictures made from one bitmap compare unequal, so equality here means the same picture
    // object.
    EXPECT_NE(d.scanner.icon(), other) << "the picture itself, not an equal one";
    EXPECT_EQ(d.scanner.imageBase().pixelColor(0, 0), QColor(Qt::red));

    d.scanner.setIcon(ProgramImages::Picture());
    EXPECT_TRUE(d.scanner.icon().isNull());
    EXPECT_TRUE(d.scanner.imageBase().isNull());

    d.scanner.setIcon(other);
    // A null QImage clears the icon just as a null Picture does.
    d.scanner.setIcon(QImage());
    EXPECT_TRUE(d.scanner.icon().isNull()) << "a null bitmap counts as none";
    EXPECT_TRUE(d.scanner.imageBase().isNull());
}

TEST(ScannerGraphicIcon, ThePictureDrawsItsBestBitmap)
{
    // A small red bitmap and a large blue one of the same 32-point image.
    QImage small(32, 32, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::red);
    QImage large(256, 256, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::blue);
    // One 32-point picture with a 32-pixel red bitmap and a 256-pixel blue one.
    const ProgramImages::Picture image(QSizeF(32, 32), {small, large});

    DrivenScanner d;
    d.scanner.setIcon(image);
    const QImage base = d.scanner.imageBase();
    // The base is built from the 256-pixel bitmap, not from the 32-pixel one scaled up.
    ASSERT_EQ(base.size(), QSize(256, 256));
    EXPECT_EQ(base.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(base.pixelColor(255, 255), QColor(Qt::blue));
}

TEST(ScannerGraphicPaint, WithoutAnIconNothingIsPainted)
{
    DrivenScanner d;
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    d.scanner.setIcon(icon);
    const QImage processed = d.scanner.imageProcessed();
    d.scanner.setIcon(QImage());
    EXPECT_TRUE(d.scanner.icon().isNull());
    EXPECT_TRUE(d.scanner.imageBase().isNull());
    // Clearing the icon leaves the treated picture in place, yet nothing is painted: every pixel
    // sampled every 7 points stays transparent.
    EXPECT_EQ(d.scanner.imageProcessed(), processed) << "kept until the next icon";
    d.scanner.start();
    d.scanner.animationFrame();
    const QImage out = render(d.scanner);
    for (int y = 0; y < out.height(); y += 7)
        for (int x = 0; x < out.width(); x += 7)
            ASSERT_EQ(out.pixelColor(x, y).alpha(), 0);
}

} // namespace
