/*
 * Exercises the AppKit-style bridge functions built on the native layer: font weight constants and
 * system font names, image scaling, cloning and type icons, icon theme sizes, and a graphics
 * device named from a DRM-style folder. Tests that create native objects open a
 * native::AutoreleasePool first. Failure paths are checked through the log observer, which
 * collects the messages the bridge writes when a constant or bundle cannot be found.
 */
#include "macos_bridge/appkit_functions.h"

#include "native/appkit_font.h"
#include "native/appkit_image.h"
#include "native/graphics_device.h"
#include "native/autorelease_pool.h"
#include "native/system_log.h"
#include "utilities/framework_constants.h"
#include "utilities/icon_theme_gui.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QFile>

TEST(AppKitFonts, WeightsAndSystemFontNames)
{
    // Known weight names give their constant values; an unknown name gives 0.0 and writes a log
    // line instead of failing.
    EXPECT_DOUBLE_EQ(AppKit::NSFontWeight("NSFontWeightMedium"), 0.23);
    EXPECT_DOUBLE_EQ(AppKit::NSFontWeight("NSFontWeightRegular"), 0.0);
    EXPECT_DOUBLE_EQ(AppKit::NSFontWeight("NSFontWeightBlack"), 0.62);

    QStringList logged;
    // The observer is set only around the two failing lookups, so the list must hold just their
    // two messages, in order.
    native::setLogObserver([&](const QString &l) { logged << l; });
    EXPECT_DOUBLE_EQ(AppKit::NSFontWeight("NSFontWeightNoSuch"), 0.0);
    EXPECT_EQ(TAV2020::constantPointer("NSFontWeightBold", "NoSuchFramework"), nullptr);
    native::setLogObserver(nullptr);
    EXPECT_EQ(logged, (QStringList{
                          "TAV2020.CGFloatConstant unable to get the constant value for \"NSFontWeightNoSuch\".",
                          "TAV2020.constantPointer unable to get the constant value as we couldn't load the bundle."}));

    const QString regular = AppKit::NSFontSystemFontName("NSFontWeightRegular", 13, false);
    EXPECT_FALSE(regular.isEmpty());
    EXPECT_FALSE(regular.contains(' '));
    // The last argument does not change the name at 13 points, and the name round-trips through
    // fontWithName.
    EXPECT_EQ(AppKit::NSFontSystemFontName("NSFontWeightRegular", 13, true), regular);
    auto back = native::NSFont::fontWithName(regular, 13);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fontName(), regular);
    // qtWeight maps AppKit weights to Qt's: 0.23 gives Medium, 0.4 Bold and -0.4 Light.
    EXPECT_EQ(native::NSFont::qtWeight(0.23), QFont::Medium);
    EXPECT_EQ(native::NSFont::qtWeight(0.4), QFont::Bold);
    EXPECT_EQ(native::NSFont::qtWeight(-0.4), QFont::Light);
}

TEST(AppKitImages, ScaleToSizeKeepsProportions)
{
    native::AutoreleasePool pool;
    // The cases match scaling by the smaller of maxW/width and maxH/height, up as well as down.
    // 32x16 into 16x16 uses 0.5 and gives 16x8, 10x10 into 20x40 uses 2 and gives 20x20, and
    // 300x100 into 30x30 uses 0.1 and gives 30x10. A zero width leaves the size unchanged.
    const struct {
        QSizeF size;
        double maxW, maxH;
        QSizeF expected;
    } cases[] = {
        {{32, 16}, 16, 16, {16, 8}},
        {{10, 10}, 20, 40, {20, 20}},
        {{300, 100}, 30, 30, {30, 10}},
        {{0, 10}, 20, 20, {0, 10}},
    };
    for (const auto &c : cases) {
        auto image = native::NSImage::imageWithSize(c.size);
        AppKit::NSImageScaleToSize(image.handle(), c.maxW, c.maxH);
        EXPECT_EQ(image->size(), c.expected);
    }
}

TEST(AppKitImages, CloneSharesRepresentations)
{
    native::AutoreleasePool pool;
    QImage bitmap(8, 4, QImage::Format_ARGB32);
    bitmap.fill(Qt::green);
    auto source = native::NSImage::imageWithQImage(bitmap);
    source->setSize(QSizeF(16, 8));
    // The clone is a distinct object with the same size, and its single representation is the same
    // object as the source's.
    const native::Handle clone = AppKit::NSImageClone(source.handle());
    const auto *copy = native::cast<native::NSImage>(clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source.get());
    EXPECT_EQ(copy->size(), QSizeF(16, 8));
    auto a = source->representations(), b = copy->representations();
    ASSERT_EQ(b->count(), 1u);
    EXPECT_EQ(a->objectAtIndex(0), b->objectAtIndex(0));
    // A null handle clones to 0.
    EXPECT_EQ(AppKit::NSImageClone(0), 0u);
}

TEST(AppKitImages, TypeIconsAlwaysGiveAnImage)
{
    native::AutoreleasePool pool;
    // A classic icon code gives the same picture with or without single quotes around it.
    const auto *plain = native::cast<native::NSImage>(AppKit::NSImageForClassicIcon("unfs"));
    const auto *quoted = native::cast<native::NSImage>(AppKit::NSImageForClassicIcon("'unfs'"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(plain->toImage(), quoted->toImage());
    // Unknown extensions and quoted type codes still have to produce a non-empty image.
    for (const char *type : {"txt", "public.folder", "no-such-extension-xyz", "'ABCD'"}) {
        const auto *icon = native::cast<native::NSImage>(AppKit::NSImageForFileType(type));
        ASSERT_NE(icon, nullptr) << type;
        EXPECT_FALSE(icon->size().isEmpty()) << type;
        EXPECT_FALSE(icon->toImage().isNull()) << type;
    }
}

TEST(AppKitImages, ItemIconsComeFromAFullThemeAtTheSizeTheyAreDrawn)
{
    native::AutoreleasePool pool;
    const QString theme = TAV2020::useInstalledIconTheme();
    // Skipped when no theme, or only hicolor, is found, since the expected sizes need a full
    // theme.
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        GTEST_SKIP() << "no full icon theme is installed";
    EXPECT_EQ(QIcon::themeName(), theme);
    // The empty window draws the generic item icon at 192 points; files and
    // folders show at 256.
    const auto *generic = native::cast<native::NSImage>(AppKit::NSImageForClassicIcon("unfs"));
    ASSERT_NE(generic, nullptr);
    EXPECT_GE(generic->bestImage(QSize(192, 192)).width(), 192);
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "notes.txt", "words");
    for (const std::string &item : {dir / "notes.txt", dir.path()}) {
        const QIcon icon = QFileIconProvider().icon(QFileInfo(tmtest::q(item)));
        EXPECT_EQ(icon.actualSize(QSize(256, 256)), QSize(256, 256)) << item;
    }
}

TEST(MetalDevice, NameFromTheDrmFolder)
{
    native::AutoreleasePool pool;
    tmtest::ScratchDir dir;
    const QString drm = QString::fromStdString(dir.path());
    // A folder with no cards yields no device.
    EXPECT_FALSE(native::MTLDevice::systemDefaultDevice(drm));
    // The connector folder card0-HDMI-A-1 sits beside card1. The name is expected from card1's
    // device files, with the driver link's target folder name in parentheses.
    QDir().mkpath(drm + "/card0-HDMI-A-1");
    QDir().mkpath(drm + "/card1/device");
    tmtest::writeFile(dir / "card1/device/vendor", "0x1234\n");
    tmtest::writeFile(dir / "card1/device/device", "0x1111\n");
    QDir().mkpath(drm + "/drivers/bochs-drm");
    QFile::link(drm + "/drivers/bochs-drm", drm + "/card1/device/driver");

    auto device = native::MTLDevice::systemDefaultDevice(drm);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->name().endsWith("(bochs-drm)")) << device->name().toStdString();
    // Either the device id from the device file or a text containing Virtual is accepted.
    EXPECT_TRUE(device->name().contains("1111") || device->name().contains("Virtual")) << device->name().toStdString();
    EXPECT_EQ(Metal::MTLDevice_name(device.handle()), device->name());
    // A null handle gives an empty name.
    EXPECT_EQ(Metal::MTLDevice_name(0), QString());
}
