// The program's pictures as Qt values. (The supporter's images, such as the
// coffee cup, come with the supporter's resources and are not linked here.)
#include "services/program_images.h"

#include "macos_bridge/cached_classes.h"
#include "native/appkit_classes.h"
#include "utilities/color_gui.h"
#include "utilities/color_value.h"
#include "utilities/vorn_value.h"

#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

// Makes a premultiplied ARGB image of `pixels` in one colour. `ratio` sets the device pixel ratio,
// so a 64 x 32 image at ratio 2 stands for 32 x 16 points.
QImage filled(QSize pixels, QColor colour, qreal ratio = 1)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

TEST(ProgramImagesPicture, SizeInPointsFittingAndTheBestBitmap)
{
    // A default picture, a picture made from a null image and the fit of a null picture are all
    // null.
    EXPECT_TRUE(ProgramImages::Picture().isNull());
    EXPECT_TRUE(ProgramImages::Picture(QImage()).isNull());
    EXPECT_TRUE(ProgramImages::Picture().fittedInto(QSizeF(8, 8)).isNull());

    const ProgramImages::Picture sharp(filled(QSize(64, 32), Qt::red, 2));
    EXPECT_EQ(sharp.size(), QSizeF(32, 16)) << "pixels over the ratio";

    // Fitting 32 x 16 into 128 x 128 scales by 4, which the width limits, giving 128 x 64 with the
    // proportions kept.
    const ProgramImages::Picture fitted = sharp.fittedInto(QSizeF(128, 128));
    EXPECT_EQ(fitted.size(), QSizeF(128, 64)) << "proportions kept";
    EXPECT_EQ(sharp.size(), QSizeF(32, 16)) << "the picture fitted from keeps its size";
    EXPECT_NE(fitted, sharp);
    // Rendering the fitted picture at ratio 2 turns 128 x 64 points into 256 x 128 pixels.
    EXPECT_EQ(fitted.toImage(2).size(), QSize(256, 128));
    EXPECT_EQ(fitted.toImage(2).devicePixelRatio(), 2);

    // One 32 x 32 point picture with two bitmaps, 32 and 256 pixels wide, used to check which
    // bitmap bestImage picks for a wanted pixel size.
    const ProgramImages::Picture two(QSizeF(32, 32), {filled(QSize(32, 32), Qt::red), filled(QSize(256, 256), Qt::blue)});
    const struct {
        const char *name;
        QSize pixels;
        int width;
    } cases[] = {
        {"the smallest large enough", QSize(16, 16), 32},
        {"exactly", QSize(32, 32), 32},
        {"the larger one", QSize(64, 64), 256},
        {"the largest when none is large enough", QSize(512, 512), 256},
    };
    // 16 and 32 pixels both get the 32-pixel bitmap. 64 gets the 256-pixel one as the smallest
    // large enough. 512 falls back to the largest, 256.
    for (const auto &c : cases)
        EXPECT_EQ(two.bestImage(c.pixels).width(), c.width) << c.name;
}

TEST(ProgramImagesPicture, DrawsOverWhatIsThereInTheRectangle)
{
    // Blue on its left half, transparent on its right.
    QImage half = filled(QSize(4, 4), Qt::transparent);
    // Paints only the left two of the four columns blue; end() finishes painting before the image
    // is wrapped in a picture.
    QPainter blue(&half);
    blue.fillRect(0, 0, 2, 4, Qt::blue);
    blue.end();
    const ProgramImages::Picture picture(half);
    QImage surface = filled(QSize(16, 16), Qt::red);
    QPainter p(&surface);
    // The 4 x 4 picture is stretched into the 8 x 8 rectangle at (8, 8), so its blue half covers x
    // 8 to 11 and its transparent half x 12 to 15.
    picture.draw(p, QRectF(8, 8, 8, 8));
    p.end();
    EXPECT_EQ(surface.pixelColor(9, 12), QColor(Qt::blue)) << "stretched into the rectangle";
    EXPECT_EQ(surface.pixelColor(14, 12), QColor(Qt::red)) << "transparent parts leave what was there";
    EXPECT_EQ(surface.pixelColor(2, 2), QColor(Qt::red)) << "outside the rectangle";
}

TEST(ProgramImagesNamed, TheProgramsImagesByNameAndNothingForAnUnknownName)
{
    // Names the program knows, including a symbol with its fallback name and a classic icon, each
    // give a non-null picture.
    EXPECT_FALSE(ProgramImages::picture(QStringLiteral("NSApplicationIcon")).isNull());
    EXPECT_FALSE(ProgramImages::picture(QStringLiteral("NSImageNameCaution")).isNull());
    EXPECT_FALSE(ProgramImages::symbolPicture(QStringLiteral("info.circle.fill"), QStringLiteral("Info icon"),
                                              QStringLiteral("info.circle.fillTemplate"))
                     .isNull());
    EXPECT_FALSE(ProgramImages::classicIcon(QStringLiteral("unfs")).isNull());
    // Two lookups of one name compare equal.
    EXPECT_EQ(ProgramImages::picture(QStringLiteral("NSApplicationIcon")),
              ProgramImages::picture(QStringLiteral("NSApplicationIcon")))
        << "one shared picture per name";

    // An unknown name gives null from each of the four lookups.
    EXPECT_TRUE(ProgramImages::picture(QStringLiteral("noSuchImage")).isNull());
    EXPECT_TRUE(ProgramImages::named(QStringLiteral("noSuchImage"), QSize(96, 96), 1).isNull());
    EXPECT_TRUE(ProgramImages::named(QStringLiteral("noSuchImage"), 1).isNull());
    EXPECT_TRUE(ProgramImages::templateIcon(QStringLiteral("noSuchImage"), 12, QPalette(), 1).isNull());
}

TEST(ProgramImagesNamed, FittedIntoAWellAtThePixelRatio)
{
    // A 96 x 96 point well at ratio 2 bounds the pixmap at 192 x 192 pixels.
    const QPixmap icon = ProgramImages::named(QStringLiteral("NSApplicationIcon"), QSize(96, 96), 2);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.devicePixelRatio(), 2);
    EXPECT_LE(icon.width(), 192);
    EXPECT_LE(icon.height(), 192);
    // A proportional fit touches the well on at least one side and stays within it on the other.
    EXPECT_TRUE(icon.width() == 192 || icon.height() == 192) << "fills the well one way";

    const ProgramImages::Picture caution = ProgramImages::picture(QStringLiteral("NSImageNameCaution"));
    const QPixmap natural = ProgramImages::named(QStringLiteral("NSImageNameCaution"), 2);
    ASSERT_FALSE(natural.isNull());
    // Without a well, the pixmap takes the picture's own point size times the ratio, made whole by
    // toSize.
    EXPECT_EQ(natural.size(), (caution.size() * 2).toSize()) << "its own size";
    EXPECT_EQ(natural.devicePixelRatio(), 2);
}

TEST(ProgramImagesNamed, ATemplateIconTakesThePalettesTextColour)
{
    QPalette palette;
    // A distinctive green window-text colour, so each opaque pixel of the icon can be checked
    // against it.
    palette.setColor(QPalette::WindowText, QColor(10, 200, 30));
    const QIcon icon = ProgramImages::templateIcon(QStringLiteral("NSRevealFreestandingTemplate"), 12, palette, 2);
    ASSERT_FALSE(icon.isNull());
    // 12 points at ratio 2 give 24 x 24 pixels. Converting to non-premultiplied ARGB32 makes
    // pixelColor report straight colour values.
    const QImage image = icon.pixmap(QSize(12, 12), 2).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(24, 24));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only fully opaque pixels are checked, because partly transparent edge pixels may
            // differ in colour.
            if (c.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(c.rgb(), QColor(10, 200, 30).rgb()) << x << "," << y;
            }
        }
    }
    // Requires at least one opaque pixel, so the loop cannot pass on an empty icon.
    EXPECT_GT(opaque, 0);
}

TEST(ProgramImagesColours, SystemColoursAndTheirConversion)
{
    EXPECT_TRUE(ProgramImages::namedColour(QStringLiteral("keyboardFocusIndicatorColor")).isValid());

    // The test sets up these three, in this order, before converting a wrapped colour.
    native::registerAppKitClasses();
    AppKit::init();
    ProgramImages::installColourConversion();
    const QVariant value = TAV2020::VornValue(TAV2020::NSColor(TAV2020::makeColor(234, 208, 72)));
    // With the conversion installed, the variant made from the wrapped colour holds a VornColor
    // carrying the same colour value.
    ASSERT_EQ(value.metaType(), QMetaType::fromType<TAV2020::VornColor>()) << value.typeName();
    EXPECT_EQ(value.value<TAV2020::VornColor>().value, TAV2020::makeColor(234, 208, 72));
}
