/*
 * Tests the pin stripes drawn behind content, image lookup by name, constant or path, drawing an
 * image at a fraction of opacity, building attributed strings, and the setting that turns
 * animation off. The stripe tests render into small transparent images through the stripes helper,
 * then reduce them to sets of painted rows with paintedRows for comparison against the expected
 * line positions.
 */
#include "macos_bridge/appkit_theme_colors.h"
#include "native/appkit_attributed_string.h"
#include "native/appkit_color.h"
#include "native/appkit_font.h"
#include "native/appkit_graphics_context.h"
#include "native/appkit_image.h"
#include "native/autorelease_pool.h"
#include "native/system_log.h"
#include "native/user_defaults.h"
#include "utilities/attributed_string_gui.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_bracket_gui.h"
#include "utilities/drawing_gui.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include <set>

using namespace TAV2020;

namespace {

// Rows of the image that hold any painted pixel.
std::set<int> paintedRows(const QImage &img)
{
    // A row counts as painted when any pixel has alpha above 0, so the faint stripes count too.
    std::set<int> rows;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() > 0)
                rows.insert(y);
    return rows;
}

QImage stripes(qint64 offset, int height, bool dark)
{
    // The dark flag is global theme state. It is set only for this drawing and reset to light
    // afterwards, so other tests are not affected.
    macOSThemeColors::isDark = dark;
    QImage img(8, height, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    drawPinStripsForContent(p, offset);
    p.end();
    macOSThemeColors::isDark = false;
    return img;
}

} // namespace

TEST(DrawingPinStripes, LinesEveryFourPointsFromTheOffset)
{
    const struct {
        qint64 offset;
        std::set<int> lines; // y of each line
    } cases[] = {
        {6, {2, 6, 10}},
        {0, {0, 4, 8}},
        {-6, {-2, 2, 6, 10}},
        {3, {3, 7}},
    };
    // Lines fall every 4 rows starting from the offset taken modulo 4: offset 6 gives 2, 6, 10 and
    // offset -6 gives -2, 2, 6, 10. Lines outside rows 0..9 are skipped in the second check
    // because the image cannot show them.
    for (const auto &c : cases) {
        const std::set<int> rows = paintedRows(stripes(c.offset, 10, false));
        // Every painted row belongs to a line (a pen of 2 covers the row of
        // the line and the one above it) and every line paints its rows.
        for (int r : rows) {
            EXPECT_TRUE(c.lines.count(r) || c.lines.count(r + 1)) << "offset " << c.offset << " row " << r;
        }
        for (int y : c.lines) {
            if (y < 0 || y >= 10)
                continue;
            EXPECT_TRUE(rows.count(y) || rows.count(y - 1)) << "offset " << c.offset << " line " << y;
        }
    }
}

TEST(DrawingPinStripes, WhiteWithTheThemeTransparency)
{
    const QImage light = stripes(0, 10, false);
    const QImage dark = stripes(0, 10, true);
    // When the line at row 4 paints only the row above it, pixel (4,3) is sampled instead.
    const QColor l = light.pixelColor(4, 4).alpha() ? light.pixelColor(4, 4) : light.pixelColor(4, 3);
    const QColor d = dark.pixelColor(4, 4).alpha() ? dark.pixelColor(4, 4) : dark.pixelColor(4, 3);
    // The light theme gives transparency 170, so alpha is 85. The dark theme gives 250, so alpha
    // is 5.
    EXPECT_EQ(l.alpha(), 255 - 170);
    EXPECT_EQ(d.alpha(), 255 - 250);
    EXPECT_EQ(l.red(), 255);
    EXPECT_EQ(l.green(), 255);
    EXPECT_EQ(l.blue(), 255);
}

TEST(DrawingImages, FoundByNameConstantAndPath)
{
    native::AutoreleasePool pool;
    const native::Handle app = NSImageFromName("NSApplicationIcon");
    ASSERT_NE(app, 0u);
    // Asking twice returns the same handle, showing a shared named image rather than a fresh one.
    EXPECT_EQ(app, NSImageFromName("NSApplicationIcon")); // the shared named image

    const native::Handle caution = NSImageFromName("NSImageNameCaution");
    ASSERT_NE(caution, 0u);
    // A constant name resolves to the image it stands for, here the one named NSCaution.
    EXPECT_EQ(caution, native::handleOf(native::NSImage::imageNamed("NSCaution")));
    EXPECT_NE(NSImageFromName("NSImageNameGoLeftTemplate"), 0u);
    EXPECT_NE(NSImageFromName("NSRevealFreestandingTemplate"), 0u);
    EXPECT_NE(NSImageWithSymbolNameAndFallBack("info.circle.fill", "Info icon", "info.circle.fillTemplate"), 0u);

    tmtest::ScratchDir dir;
    QImage red(6, 3, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString path = QString::fromStdString(dir / "red.png");
    ASSERT_TRUE(red.save(path));
    const auto *loaded = native::cast<native::NSImage>(NSImageFromName(path));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->size(), QSizeF(6, 3));

    // A missing file, a relative path that does not exist and an unknown name each give handle 0.
    EXPECT_EQ(NSImageFromName(QString::fromStdString(dir / "missing.png")), 0u);
    EXPECT_EQ(NSImageFromName("no/such/image.png"), 0u);
    EXPECT_EQ(NSImageFromName("NoSuchImageAnywhere"), 0u);
}

TEST(DrawingImages, DrawNSImageHonoursTheFraction)
{
    native::AutoreleasePool pool;
    QImage blue(4, 4, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    auto image = native::NSImage::imageWithQImage(blue);
    QImage target(10, 10, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    QPainter p(&target);
    // The first image goes at 2..6 with fraction 0.5 and the second at 6..10 fully opaque. So
    // (3,3) is blue at alpha near 128, (8,8) is solid blue and (0,0) stays untouched.
    drawNSImage(p, image.handle(), 2, 2, 4, 4, 0.5, 2);
    drawNSImage(p, image.handle(), 6, 6, 4, 4, 1.0, 2);
    p.end();
    EXPECT_EQ(target.pixelColor(0, 0).alpha(), 0);
    EXPECT_NEAR(target.pixelColor(3, 3).alpha(), 128, 2);
    EXPECT_EQ(target.pixelColor(3, 3).blue(), 255);
    EXPECT_EQ(target.pixelColor(8, 8), QColor(Qt::blue));
    // Drawing leaves no native graphics context current.
    EXPECT_EQ(native::NSGraphicsContext::currentContext(), nullptr);
}

TEST(DrawingText, AttributedStringNeedsAFont)
{
    native::AutoreleasePool pool;
    QStringList logged;
    native::setLogObserver([&](const QString &l) { logged << l; });
    // A null font yields handle 0 and logs one line naming the nil argument.
    EXPECT_EQ(TAV2020::NSAttributedString("x", 0, TAV2020::NSColor(0), 0), 0u);
    native::setLogObserver(nullptr);
    EXPECT_EQ(logged, QStringList{"TAV2020.NSAttributedString inNSFont = nil"});

    auto font = native::NSFont::systemFontOfSize(20, 0.4);
    const auto *plain = native::cast<native::NSAttributedString>(TAV2020::NSAttributedString("Thanks", font.handle(), 0, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->string(), "Thanks");
    // With only a font, the string carries one attribute. Adding a colour and a paragraph style
    // makes three.
    EXPECT_EQ(plain->attributes()->count(), 1u);
    EXPECT_EQ(plain->charFormat().font().pointSizeF(), 20.0);

    auto style = native::NSParagraphStyle::paragraphStyle(Qt::AlignHCenter);
    const auto *styled = native::cast<native::NSAttributedString>(
        TAV2020::NSAttributedString("Thanks", font.handle(), TAV2020::NSColor(makeColor(255, 0, 0)), style.handle()));
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(styled->attributes()->count(), 3u);
    EXPECT_EQ(styled->charFormat().foreground().color(), QColor(Qt::red));
    EXPECT_EQ(styled->blockFormat().alignment(), Qt::AlignHCenter);
}

TEST(DrawingAnimation, ReduceMotionAndTheUserDefault)
{
    tmtest::ScratchDir dir;
    const QByteArray config = QByteArray::fromStdString(dir / "config");
    // The configuration folder is redirected into the scratch folder so the desktop settings files
    // below are the only ones read.
    qputenv("XDG_CONFIG_HOME", config);
    QDir().mkpath(QString::fromUtf8(config) + "/gtk-3.0");
    const QString key = "animationDisabledForThisApplication";
    auto *defaults = native::NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(key);

    // The stored user default switches animation on and off. Then a KDE duration factor of 0 turns
    // it off even though the default is false, 0.5 leaves it on, and a GTK file with animations
    // disabled turns it off again.
    EXPECT_TRUE(animationUse());
    defaults->setBool(true, key);
    EXPECT_FALSE(animationUse());
    defaults->setBool(false, key);
    EXPECT_TRUE(animationUse());

    tmtest::writeFile(dir / "config/kdeglobals", "[KDE]\nAnimationDurationFactor=0\n");
    EXPECT_FALSE(animationUse());
    tmtest::writeFile(dir / "config/kdeglobals", "[KDE]\nAnimationDurationFactor=0.5\n");
    EXPECT_TRUE(animationUse());
    tmtest::writeFile(dir / "config/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n");
    EXPECT_FALSE(animationUse());
    // The key is removed at the end so later runs start with it missing.
    defaults->removeObjectForKey(key);
}
