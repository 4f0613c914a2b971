/*
 * Drives the drop area's picture and caption: a canvas that draws m_picture scaled to fit and
 * centred, with a word-wrapped label beneath it. renderDefault renders the default picture, and
 * showDefault and animate reuse it; until renderDefault runs, that picture is null and the canvas
 * draws nothing. showDragged renders the dragged item's icon, with a red cross when it is refused
 * or a caution image when a reason comes with it. setCaption makes the label taller than its
 * design height when the text needs more room, and placeDown and showDefault centre the picture,
 * the gap and the caption as one block.
 */
#include "reset_workflow/drop_prompt.h"

#include "app_shell/managed_menu.h"
#include "inspection/volume_info.h"
#include "native/native_path.h"
#include "native/plain_text_gui.h"
#include "reset_workflow/paint_canvas.h"
#include "reset_workflow/window_coords.h"
#include "reset_workflow/window_fonts.h"
#include "services/program_images.h"
#include "ui_components/animation_context.h"
#include "utilities/drawing_gui.h"
#include "utilities/glyphs_gui.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>

namespace {

// Picture sides in device-independent pixels: a dragged item's preview, the default picture, and
// the size a growing picture starts from.
constexpr int kPreviewSide = 256;
constexpr int kDefaultSide = 192;
constexpr int kStartSide = 10;
// The space between the picture and the caption in the centred block.
constexpr int kGap = 12;
// The caption's design height, which holds the default caption; a longer
// caption makes it taller.
constexpr int kLabelHeight = 106;

// The height the label's text needs at the label's width.
int contentHeight(const QLabel *label)
{
    // The 10000 height is an open limit for the wrapped text; only the height of the box it needs
    // is used.
    return QFontMetrics(label->font())
        .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap | Qt::AlignHCenter,
                      label->text())
        .height();
}

QImage newPicture(int side, qreal scale)
{
    // Sized in device pixels and tagged with the ratio, so at scale 2 a side of 256 is 512 pixels
    // but draws as 256.
    QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // Starts transparent, so whatever is not painted shows what lies behind.
    image.fill(Qt::transparent);
    return image;
}

QPixmap itemIcon(const pcore::BytePath &path, int side)
{
    // The icon provider reads the name as text, which only UTF-8 gives whole.
    const QIcon own = native::isUtf8(path) ? QFileIconProvider().icon(QFileInfo(native::pathFromBytes(path))) : QIcon();
    // Special files have no icon of their own.
    return (own.isNull() ? QFileIconProvider().icon(QAbstractFileIconProvider::File) : own).pixmap(side, side);
}

} // namespace

QString dropPrompt::defaultCaption()
{
    return TAV2020::localizedText(QStringLiteral("mainWindow.kDefaultDropLabel"),
                                  QStringLiteral("Drop a file or folder\nhere to begin"));
}

dropPrompt::dropPrompt(QWidget *content) : QObject(content), m_content(content)
{
    using namespace windowCoords;
    // Draws nothing until a picture is set; otherwise it scales the picture to fit the canvas,
    // keeping its proportions, and centres it. A 192 picture on a 256 canvas gets factor 256/192,
    // about 1.33.
    m_graphic = new paintCanvas(content, [this](QWidget *w, QPainter &p) {
        if (m_picture.isNull())
            return;
        const QSizeF picture = m_picture.deviceIndependentSize();
        const double factor = std::min(w->width() / picture.width(), w->height() / picture.height());
        const QSizeF scaled = picture * factor;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF((w->width() - scaled.width()) / 2, (w->height() - scaled.height()) / 2),
                           scaled),
                    m_picture);
    });
    m_graphic->setObjectName(QStringLiteral("dropGraphic"));
    // Starts small and hidden; showDefault, growFrom and animate give it its size and place.
    place(m_graphic, 244, -167, 16, 16);
    m_graphic->hide();

    m_label = native::plainLabel(content, defaultCaption());
    m_label->setObjectName(QStringLiteral("dropLabel"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setFont(windowFonts::system(20, QFont::Medium));
    // 384 wide at the design height; setCaption only ever makes it taller than this.
    place(m_label, 115, -167, 384, kLabelHeight);
    m_label->hide();
}

QList<QWidget *> dropPrompt::controls() const
{
    return {m_graphic, m_label};
}

void dropPrompt::renderDefault()
{
    m_defaultPicture = renderDefaultPicture();
}

void dropPrompt::setCaption(const QString &text)
{
    // The text is first fitted to the label's width, then the label's height follows the wrapped
    // text.
    native::setShownText(m_label, TAV2020::fitWords(text, m_label->font(), m_label->width()));
    const int needed = QFontMetrics(m_label->font())
                           .boundingRect(QRect(0, 0, m_label->width(), 100000),
                                         Qt::TextWordWrap | Qt::AlignHCenter, m_label->text())
                           .height();
    // A caption that needs 130 pixels makes the label 130 tall; one that needs 60 keeps it at 106.
    m_label->resize(m_label->width(), std::max(kLabelHeight, needed));
}

void dropPrompt::restoreCaption()
{
    // Sets the text directly, without setCaption's fitting or resizing, so the label keeps the
    // height the last caption gave it.
    m_label->setText(defaultCaption());
}

void dropPrompt::hide()
{
    m_graphic->hide();
    m_label->hide();
}

void dropPrompt::bringForward(double alpha)
{
    // The cast gives the initializer list a single element type.
    for (QWidget *control : {m_graphic, static_cast<QWidget *>(m_label)}) {
        control->show();
        control->raise();
        // An alpha of 0 shows them unseen, ready to fade in, as growFrom does.
        ui_components::setAlphaValue(control, alpha);
    }
}

void dropPrompt::placeDown(int height)
{
    using namespace windowCoords;
    // Centres picture, gap and caption text as one block in `height`: a 256 picture and a 50
    // caption in 600 give a top of (600 - 318) / 2 = 141.
    setWinTop(m_graphic, (height - (m_graphic->height() + kGap + contentHeight(m_label))) / 2);
    setWinTop(m_label, winBottom(m_graphic) + kGap);
}

void dropPrompt::showDefault(const QString &caption, const QWidget *area)
{
    using namespace windowCoords;
    // The default picture is whatever renderDefault last made.
    m_graphic->resize(kDefaultSide, kDefaultSide);
    m_picture = m_defaultPicture;
    setCaption(caption.isEmpty() ? defaultCaption() : caption);
    setWinLeft(m_graphic, (m_content->width() - m_graphic->width()) / 2);
    setWinLeft(m_label, (m_content->width() - m_label->width()) / 2);
    const int boxTop = winTop(area);
    // Centred as one block in the vertical span of `area`, not of the whole content.
    setWinTop(m_graphic,
              boxTop + (area->height() - (m_graphic->height() + kGap + contentHeight(m_label))) / 2);
    setWinTop(m_label, winBottom(m_graphic) + kGap);
    bringForward(1.0);
    m_graphic->update();
}

void dropPrompt::showDragged(const pcore::BytePath &path, const QString &reason, bool refused)
{
    const QString name = inspection::itemDisplayName(path);
    // A long name is shortened in the middle to one line of the caption.
    const QFontMetrics metrics(m_label->font());
    // Room is kept for the two quote marks around the name.
    const QString shown =
        TAV2020::elidedName(name, metrics, m_label->width() - metrics.horizontalAdvance(QStringLiteral("\"\"")));
    // A non-empty reason replaces the "Drop … to begin" caption, and it also puts the caution mark
    // on the picture unless the item is refused.
    setCaption(reason.isEmpty() ? QStringLiteral("Drop \"") + shown + QStringLiteral("\" to begin") : reason);
    m_picture = renderDragged(path, refused, !reason.isEmpty());
}

void dropPrompt::growFrom(const QWidget *area)
{
    using namespace windowCoords;
    // Starts 10 pixels square at the centre of `area`, fully transparent, for animate to grow.
    m_graphic->resize(kStartSide, kStartSide);
    setWinLeft(m_graphic, winLeft(area) + (area->width() - kStartSide) / 2);
    setWinTop(m_graphic, winTop(area) + (area->height() - kStartSide) / 2);
    bringForward(0);
}

void dropPrompt::animate(bool shown, bool haveItem, const QWidget *area, int height)
{
    using namespace windowCoords;
    // Three cases: when shown, it grows to the preview side and fades in; with no item, it takes
    // the default picture at the default side and keeps its alpha; otherwise it shrinks to the
    // start size and fades out.
    if (shown) {
        m_graphic->resize(kPreviewSide, kPreviewSide);
        placeDown(height);
        ui_components::animateAlpha(m_graphic, 1.0);
        ui_components::animateAlpha(m_label, 1.0);
    } else if (!haveItem) {
        m_picture = m_defaultPicture;
        m_graphic->resize(kDefaultSide, kDefaultSide);
        placeDown(height);
    } else {
        m_graphic->resize(kStartSide, kStartSide);
        placeDown(height);
        ui_components::animateAlpha(m_graphic, 0);
        ui_components::animateAlpha(m_label, 0);
    }
    // Only the left is centred on `area` again; the top comes from placeDown.
    setWinLeft(m_graphic, winLeft(area) + (area->width() - m_graphic->width()) / 2);
    m_graphic->update();
}

QImage dropPrompt::renderDragged(const pcore::BytePath &path, bool refused, bool warned) const
{
    // Rendered at the content's pixel ratio so that it stays sharp on high-density screens.
    QImage picture = newPicture(kPreviewSide, m_content->devicePixelRatioF());
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(0, 0, kPreviewSide, kPreviewSide), itemIcon(path, kPreviewSide));
    if (refused) {
        const QString mark = QString::fromUtf8("\u274C");
        QFont font = p.font();
        font.setPixelSize(192);
        const QFontMetrics metrics(font);
        // The cross is drawn as text only when the font has its glyph.
        if (metrics.inFontUcs4(0x274C)) {
            p.setFont(font);
            // Centres the glyph: x from its advance, and the baseline set so that the line's
            // height sits in the middle of the side.
            const double x = (kPreviewSide - metrics.horizontalAdvance(mark)) / 2.0;
            const double baseline = (kPreviewSide - metrics.height()) / 2.0 + metrics.ascent();
            p.drawText(QPointF(x, baseline), mark);
        } else {
            // No font here has the mark: draw the same red cross.
            p.setRenderHint(QPainter::Antialiasing);
            // A red pen 34 wide with round ends; each line runs from 58 to 198, centred in the 256
            // side since 58 + 198 = 256.
            p.setPen(QPen(QColor(0xe0, 0x24, 0x2b), 34, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(58, 58), QPointF(198, 198));
            p.drawLine(QPointF(198, 58), QPointF(58, 198));
        }
    } else if (warned) {
        // The caution image covers the top-left 128 square, half the preview's side, over the
        // icon.
        ProgramImages::picture(QStringLiteral("NSImageNameCaution")).draw(p, QRectF(0, 0, 128, 128));
    }
    return picture;
}

QImage dropPrompt::renderDefaultPicture() const
{
    QImage picture = newPicture(kDefaultSide, m_content->devicePixelRatioF());
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    ProgramImages::classicIcon(QStringLiteral("unfs")).draw(p, QRectF(0, 0, kDefaultSide, kDefaultSide));
    // A white silhouette of the generic item icon...
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // With SourceAtop the white lands only where the icon already has alpha, so its shape turns
    // white and the rest stays transparent. The mode is then set back, and the 128 application
    // icon at 32 is centred in the 192 side.
    p.fillRect(QRect(0, 0, kDefaultSide, kDefaultSide), Qt::white);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // ...with the application's icon on it.
    ProgramImages::picture(QStringLiteral("NSApplicationIcon")).draw(p, QRectF(32, 32, 128, 128));
    return picture;
}
