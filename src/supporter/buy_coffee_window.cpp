/*
 * Builds and runs the modal donation dialog. A fixed-size backdropContent inside a scrolling area
 * paints the gradient and lines under the controls. The constructor places the controls at design
 * positions, then Event_Open fills and measures the text, moves the text and buy button above the
 * top edge and moves all three to the rest tops from slideInLayout while an animator is
 * registered. setTint rebuilds the gradient and the button shadow, then recolours the subtitle and
 * the price note by rendering the backdrop off-screen and checking contrast under them. Escape and
 * "Maybe Later" lead to closeWithAnimation, and the buy button either opens the store page or,
 * with the option key held, records a donation and closes.
 */
#include "supporter/buy_coffee_window.h"

#include "app_shell/app_info.h"
#include "app_shell/window_utilities.h"
#include "macos_bridge/appkit_core_graphics.h"
#include "macos_bridge/appkit_functions.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "native/appkit_image.h"
#include "native/plain_text_gui.h"
#include "services/preferences.h"
#include "services/program_images.h"
#include "supporter/supporter_resources.h"
#include "ui_components/animation_context.h"
#include "ui_components/animation_settings.h"
#include "ui_components/control_animator.h"
#include "utilities/bits.h"
#include "utilities/color_gui.h"
#include "utilities/controls_gui.h"
#include "utilities/drawing_gui.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

// Function-local static set by setURLOpener. While it is empty, buyButton_Action opens the page
// with QDesktopServices.
std::function<void(const QUrl &)> &urlOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// Set by setThankYouPresenter. While it is empty, buyButton_Action shows the text in a message box
// owned by the window.
std::function<void(const QString &)> &thankYouPresenter()
{
    static std::function<void(const QString &)> presenter;
    return presenter;
}

// The desktop font at a size in points of the window design, which are
// logical pixels here.
QFont designFont(int pixels, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    // Pixel size rather than point size, so 18 means 18 logical pixels, the same units as the
    // design's coordinates.
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// The content the controls rest on: it draws the window's backdrop, so that
// the backdrop scrolls with the controls on a screen too small for both.
class backdropContent : public QWidget {
public:
    backdropContent(QWidget *parent, std::function<void(QPainter &)> paintBackdrop)
        : QWidget(parent), m_paintBackdrop(std::move(paintBackdrop))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The window's paintBackdrop is called on every paint, so a tint change shows as soon as
        // the content repaints.
        m_paintBackdrop(painter);
    }

private:
    std::function<void(QPainter &)> m_paintBackdrop;
};

void appendParagraph(QTextCursor &cursor, const QString &text, const QFont &font, const QColor &color)
{
    QTextCharFormat chars;
    chars.setFont(font);
    chars.setForeground(color);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    block.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
    // The first paragraph reuses the empty block of a just-cleared document, so the text does not
    // start with a blank line. Each later paragraph inserts a new centred block.
    if (!cursor.atStart())
        cursor.insertBlock(block, chars);
    else
        cursor.setBlockFormat(block);
    cursor.insertText(text, chars);
}

} // namespace

buyCoffeeWindow::buyCoffeeWindow(QWidget *parent) : QDialog(parent)
{
    // Must run before buyButton_Open looks up the "cupOfCoffee" picture.
    supporter::initResources();
    native::setPlainWindowTitle(this, QStringLiteral("Untitled"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    // The controls keep their places on a content of one size; on a screen
    // smaller than it the window shrinks and the content scrolls.
    auto *content = new backdropContent(this, [this](QPainter &painter) { paintBackdrop(painter); });
    content->setObjectName(QStringLiteral("content"));
    // Everything, including the backdrop and the stored rest rectangle, is in this content's
    // 400x400 coordinates.
    content->setFixedSize(kContentSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TAV2020::scrollingContent(this, content));
    // The window starts at the content size and never grows past it. placeOnScreen may shrink it
    // to fit the screen, and the scrolling area then takes over.
    setMaximumSize(kContentSize);
    resize(kContentSize);

    TextArea1 = new QTextEdit(content);
    TextArea1->setObjectName(QStringLiteral("TextArea1"));
    // The height of 83 is only a starting value: Event_Open replaces it with the height of the
    // laid-out text.
    TextArea1->setGeometry(20, 20, 360, 83);
    TextArea1->setReadOnly(true);
    TextArea1->setFrameShape(QFrame::NoFrame);
    TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The text area never takes the focus, so Return and Escape keep reaching the dialog's
    // buttons.
    TextArea1->setFocusPolicy(Qt::NoFocus);
    TextArea1_Open();

    cancelButton = new QPushButton(QStringLiteral("Maybe Later"), content);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(140, 321, 120, 20);
    // Return, like Escape, answers "Maybe Later": the key never opens the store.
    cancelButton->setAutoDefault(false);
    cancelButton->setDefault(true);

    buyButton = new QToolButton(content);
    buyButton->setObjectName(QStringLiteral("buyButton"));
    // The vertical position here is replaced by the slide-in; only x and the size stay.
    buyButton->setGeometry(104, 122, 192, 180);
    buyButton->setText(QStringLiteral("Buy us a coffee - $1.99"));
    buyButton_Open();

    Label1 = native::plainLabel(content);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Label1's top, 365, is the labelTop that slideInLayout fits the three controls above.
    Label1->setGeometry(20, 365, 360, 35);
    Label1->setFont(designFont(11, QFont::Normal));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    Label1->setTextInteractionFlags(Qt::NoTextInteraction);
    // Two lines; a label breaks lines at line feeds.
    Label1->setText(QStringLiteral("Price is in USD and without sales tax.\nTransactions handled by ") +
                    paymentVendorName());

    setTabOrder(TextArea1, cancelButton);
    setTabOrder(cancelButton, buyButton);

    connect(buyButton, &QToolButton::clicked, this, [this] { buyButton_Action(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButton_Action(); });

    // Must run after all four controls exist, because it reads their sizes and Label1's top.
    // placeOnScreen follows so the window is centred at its final size.
    Event_Open();
    placeOnScreen();
}

buyCoffeeWindow::~buyCoffeeWindow() = default;

void buyCoffeeWindow::TextArea1_Open()
{
    // The window's own background shows through.
    TextArea1->viewport()->setAutoFillBackground(false);
    TextArea1->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
}

void buyCoffeeWindow::buyButton_Open()
{
    // Fitted into 128x128 points and rendered at the device ratio (256 pixels across at ratio 2).
    // The icon size is the fitted size in points, so the icon is not rescaled. Without a picture,
    // the button shows only its text.
    const ProgramImages::Picture picture =
        ProgramImages::picture(QStringLiteral("cupOfCoffee")).fittedInto(QSizeF(128, 128));
    if (!picture.isNull()) {
        buyButton->setIcon(QIcon(QPixmap::fromImage(picture.toImage(devicePixelRatioF()))));
        buyButton->setIconSize(picture.size().toSize());
    }
    buyButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    buyButton->setAutoRaise(false);
}

void buyCoffeeWindow::Event_Open()
{
    // Without a title bar and movable by its background (see the window flags
    // and the mouse handlers); the title names it in the desktop's lists of
    // windows and to screen readers.
    native::setPlainWindowTitle(this, QStringLiteral("Buy Zembrolix a cup of coffee"));
    // The theme colours are refreshed before labelColor and labelSecondaryColor are read below.
    if (macOSThemeColors::needsUpdating)
        macOSThemeColors::updateColors();

    // Clearing leaves the cursor at the start, which is the case appendParagraph checks for.
    TextArea1->clear();
    QTextCursor cursor(TextArea1->document());
    appendParagraph(cursor,
                    QStringLiteral("If ") + TAV2020::infoLocalizedAppName() + QStringLiteral(" helped you"),
                    designFont(18, QFont::Medium), TAV2020::toQColor(macOSThemeColors::labelColor));
    appendParagraph(cursor,
                    QStringLiteral("Please buy us a coffee to keep us going, while we develop useful and fun "
                                   "applications for Linux."),
                    designFont(13, QFont::Medium), TAV2020::toQColor(macOSThemeColors::labelSecondaryColor));

    // The text area takes the height of its laid-out text at its own width
    // (the widget is not shown yet, so its view has no size of its own).
    QTextDocument *doc = TextArea1->document();
    // Laying out at the widget's 360 width makes the line breaks match what will show. The height
    // is truncated to whole pixels.
    doc->setTextWidth(TextArea1->width());
    const int textHeight = static_cast<int>(doc->documentLayout()->documentSize().height());
    TextArea1->resize(TextArea1->width(), textHeight);

    // Start above the window's top edge.
    TextArea1->move(TextArea1->x(), -(TextArea1->height() + 20));
    buyButton->move(buyButton->x(), -(buyButton->height() + 20));

    const SlideInLayout layout =
        slideInLayout(TextArea1->height(), buyButton->height(), cancelButton->height(), Label1->y());
    // Stored before setTint, because makeSmallTextReadable samples the backdrop where the text
    // will rest, not where it is now. The rectangle uses the measured height.
    m_textRest = QRect(TextArea1->x(), layout.textTop, TextArea1->width(), TextArea1->height());
    // Reapplies the current tint now that the text and rest rectangle exist, so the subtitle gets
    // its readable colour. showModal then applies the requested tint.
    setTint(tint());

    // The controls are registered first and moved afterwards, the same order closeWithAnimation
    // uses. The cancel button starts from its constructor position.
    NSControlAnimator animator;
    animator.setTimingFunction(QStringLiteral("ZBEaseOutBack"));
    animator.setDuration(1.0);
    animator.registerControl(TextArea1);
    animator.registerControl(buyButton);
    animator.registerControl(cancelButton);
    TextArea1->move(TextArea1->x(), layout.textTop);
    buyButton->move(buyButton->x(), layout.buyTop);
    cancelButton->move(cancelButton->x(), layout.cancelTop);
}

buyCoffeeWindow::SlideInLayout buyCoffeeWindow::slideInLayout(int textHeight, int buyHeight, int cancelHeight,
                                                              int labelTop)
{
    SlideInLayout l;
    // Four equal gaps share what the three heights leave above the label. For example, heights 60,
    // 180 and 20 with labelTop 365 give (365 - 260) / 4 = 26.25.
    l.gap = (static_cast<double>(labelTop) - (static_cast<double>(textHeight) + buyHeight + cancelHeight)) / 4.0;
    l.textTop = static_cast<int>(std::trunc(l.gap));
    // Each top adds the exact gap to the truncated top before it. Continuing the example, textTop
    // 26 gives buyTop trunc(26 + 60 + 26.25) = 112, and then cancelTop trunc(112 + 180 + 26.25) =
    // 318.
    l.buyTop = static_cast<int>(std::trunc(l.textTop + textHeight + l.gap));
    l.cancelTop = static_cast<int>(std::trunc(l.buyTop + buyHeight + l.gap));
    return l;
}

QColor buyCoffeeWindow::gradientStartColor()
{
    // Transparent white, so the centre of the backdrop shows the window colour that
    // makeSmallTextReadable fills in first.
    return QColor::fromRgbF(1, 1, 1, 0);
}

QColor buyCoffeeWindow::gradientEndColor(ColorValue tint)
{
    // Only the tint's red, green and blue are taken; the fourth byte is fixed here.
    return CoreGraphics::CGColorCreate(
        TAV2020::makeColor(TAV2020::colorRed(tint), TAV2020::colorGreen(tint), TAV2020::colorBlue(tint), 221));
}

QColor buyCoffeeWindow::shadowColor(ColorValue tint)
{
    return CoreGraphics::CGColorCreate(
        TAV2020::makeColor(TAV2020::colorRed(tint), TAV2020::colorGreen(tint), TAV2020::colorBlue(tint), 127));
}

void buyCoffeeWindow::setTint(ColorValue color)
{
    mtint = color;
    // Two stops, at 0 and 1, that paintBackdrop spreads from the centre to the corners.
    m_gradient = CoreGraphics::CGGradientCreateWithColors({gradientStartColor(), gradientEndColor(color)}, {0.0, 1.0});
    TAV2020::addShadow(buyButton, 0, 0, 15, TAV2020::fromQColor(shadowColor(color)));
    // The backdrop has changed, so the small text colours are recomputed before the repaint.
    makeSmallTextReadable();
    update();
}

namespace {

// The text colour made readable on every pixel of the area: on its darkest
// and its lightest.
QColor readableOnArea(const QColor &text, const QImage &image, const QRect &area)
{
    // An area wholly outside the image leaves the colour unchanged.
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return text;
    QColor darkest = image.pixelColor(inside.topLeft());
    QColor lightest = darkest;
    // Contrast against black ranks the pixels by lightness: the higher the ratio, the lighter the
    // pixel.
    double darkestLevel = TAV2020::contrastRatio(darkest, Qt::black);
    double lightestLevel = darkestLevel;
    // Every pixel is checked; the 360x35 price note alone is 12,600 pixels.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor under = image.pixelColor(x, y);
            const double level = TAV2020::contrastRatio(under, Qt::black);
            if (level < darkestLevel) {
                darkestLevel = level;
                darkest = under;
            }
            if (level > lightestLevel) {
                lightestLevel = level;
                lightest = under;
            }
        }
    // Each pass keeps what already reads on the other one.
    QColor readable = TAV2020::readableOn(text, darkest);
    readable = TAV2020::readableOn(readable, lightest);
    return TAV2020::readableOn(readable, darkest);
}

QColor noteColorRaw()
{
    // On 10.14 and later the tertiary label colour is used, otherwise the secondary one.
    return TAV2020::toQColor(TAV2020::operatingSystemIsAtLeastVersion(10, 14, 0) ? macOSThemeColors::labelTertiaryColor
                                                                                 : macOSThemeColors::labelSecondaryColor);
}

} // namespace

void buyCoffeeWindow::paintBackdrop(QPainter &painter) const
{
    const int width = kContentSize.width();
    const int height = kContentSize.height();
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    // The radius reaches the corners, hypot(200, 200) ≈ 282.8, so the end colour lands exactly
    // there.
    QRadialGradient radial(QPointF(cx, cy), std::hypot(cx, cy));
    radial.setStops(m_gradient);
    painter.fillRect(QRect(QPoint(), kContentSize), radial);

    painter.setPen(QPen(TAV2020::faintLineColor(), 2));
    // Two-pixel lines every four pixels from y 0 through 400 inclusive, 101 lines in all.
    for (int y = 0; y <= height; y += 4)
        painter.drawLine(QPointF(0, y), QPointF(width, y));
}

void buyCoffeeWindow::makeSmallTextReadable()
{
    if (macOSThemeColors::needsUpdating)
        macOSThemeColors::updateColors();
    QImage backdrop(kContentSize, QImage::Format_RGB32);
    // Filled with the window colour first, because the gradient starts transparent. The sampled
    // pixels then match what shows through on screen.
    backdrop.fill(palette().color(QPalette::Window));
    {
        QPainter painter(&backdrop);
        paintBackdrop(painter);
    }
    // Only stored here; paintEvent hands it to Label1.
    m_noteColor = readableOnArea(noteColorRaw(), backdrop, Label1->geometry());

    // The subtitle: the second paragraph of the text area.
    const QColor subtitle = TAV2020::toQColor(macOSThemeColors::labelSecondaryColor);
    // Only the second paragraph, the subtitle, is recoloured; the title keeps labelColor.
    const QTextBlock block = TextArea1->document()->firstBlock().next();
    // Before Event_Open the rest rectangle is empty, so only the note colour is set.
    if (!block.isValid() || m_textRest.isEmpty())
        return;
    const QColor readable = readableOnArea(subtitle, backdrop, m_textRest);
    QTextCursor cursor(block);
    // Selects the whole block and merges only the foreground, so the font set by appendParagraph
    // stays.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat colour;
    colour.setForeground(readable);
    cursor.mergeCharFormat(colour);
}

bool buyCoffeeWindow::bought()
{
    return Preferences::supportedDeveloper();
}

void buyCoffeeWindow::setBought(bool value)
{
    Preferences::setSupportedDeveloper(value);
}

void buyCoffeeWindow::paintEvent(QPaintEvent *)
{
    // A theme change makes the readable colours stale, so they are recomputed before painting.
    if (macOSThemeColors::needsUpdating) {
        macOSThemeColors::updateColors();
        makeSmallTextReadable();
    }

    const QColor noteColor = m_noteColor;
    // The palette is set only when the colour differs, so repeated paints leave the label alone.
    if (Label1->palette().color(QPalette::WindowText) != noteColor) {
        QPalette p = Label1->palette();
        p.setColor(QPalette::WindowText, noteColor);
        Label1->setPalette(p);
    }
    // The backdrop is the content's (backdropContent), under the controls.
}

void buyCoffeeWindow::closeWithAnimation()
{
    // Guards against a second close, such as Escape during the slide-out starting another
    // animation. The flag is never cleared, since each showing makes a new window.
    if (m_closing)
        return;
    m_closing = true;
    NSControlAnimator animator;
    animator.setDuration(0.3);
    animator.registerControl(TextArea1);
    animator.registerControl(buyButton);
    animator.registerControl(cancelButton);
    animator.registerControl(Label1);
    TextArea1->move(TextArea1->x(), -(TextArea1->height() + 20));
    buyButton->move(buyButton->x(), -(buyButton->height() + 20));
    // The cancel button leaves below the bottom edge and the other two above the top. Label1 is
    // registered but not moved, so it only fades with the window.
    cancelButton->move(cancelButton->x(), kContentSize.height() + 20);
    ui_components::animateAlpha(this, 0.0);
    // Through QPointer, a completion that arrives after the window is gone does nothing.
    QPointer<buyCoffeeWindow> self(this);
    animator.completionHandler = [self] {
        if (self)
            self->animationCallback();
    };
}

void buyCoffeeWindow::animationCallback()
{
    // Both buttons end with Rejected. A donation is recorded in the preferences, not in the
    // result.
    done(QDialog::Rejected);
}

void buyCoffeeWindow::buyButton_Action()
{
    // Without the option key, the click opens the store page and leaves the window open.
    if (!ui_components::optionKeyDown()) {
        const QUrl store = storeURL();
        if (urlOpener())
            urlOpener()(store);
        else
            QDesktopServices::openUrl(store);
        return;
    }
    // The donor's confirmation.
    if (thankYouPresenter()) {
        thankYouPresenter()(thankYouText());
    } else {
        native::PlainMessageBox box(QMessageBox::NoIcon, QString(), thankYouText(), QMessageBox::Ok, this);
        box.exec();
    }
    // Recorded before the slide-out starts, so the preference is set even if the window is gone
    // before the animation ends.
    setBought(true);
    closeWithAnimation();
}

void buyCoffeeWindow::cancelButton_Action()
{
    closeWithAnimation();
}

void buyCoffeeWindow::reject()
{
    // Escape goes through the slide-out instead of closing at once.
    cancelButton_Action();
}

void buyCoffeeWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shown at quit, often while no window of the program is active: it
    // takes the keyboard itself, so that Escape and Return reach it at once.
    raise();
    activateWindow();
    // Focusing the cancel button means Return answers it, like the default set in the constructor.
    cancelButton->setFocus(Qt::ActiveWindowFocusReason);
}

void buyCoffeeWindow::placeOnScreen()
{
    const QWidget *front = QApplication::activeWindow();
    // Uses the active window's screen, falling back to the primary screen. With no screen at all,
    // the window stays where it is.
    QScreen *screen = front ? front->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), size());
    // Centred on the available area; fitOnScreen then pulls it fully inside.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
    TAV2020::fitOnScreen(this);
}

void buyCoffeeWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    // The window manager moves it where it can; otherwise it follows the mouse.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // The offset between the cursor and the frame's corner, which mouseMoveEvent keeps constant
    // while dragging.
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void buyCoffeeWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    else
        QDialog::mouseMoveEvent(event);
}

void buyCoffeeWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void buyCoffeeWindow::showModal(ColorValue tint)
{
    // Parented to the active window. The QPointer makes the delete below a no-op if the window was
    // already destroyed during exec.
    QPointer<buyCoffeeWindow> window = new buyCoffeeWindow(QApplication::activeWindow());
    window->setTint(tint);
    window->exec();
    delete window.data();
}

QUrl buyCoffeeWindow::storeURL()
{
    return QUrl(QStringLiteral("https://zembrolix.onfastspring.com/coffee"));
}

const QString &buyCoffeeWindow::paymentVendorName()
{
    static const QString name = QStringLiteral("FastSpring");
    return name;
}

QString buyCoffeeWindow::thankYouText()
{
    // Single line feeds separate lines and double ones leave blank lines, since the message box
    // breaks lines at line feeds.
    return QStringLiteral("Thank you for buying us a cup of coffee") + u'\n' + u'\n' +
           QStringLiteral("We cannot continue developing software for Linux without the support of people like you.") +
           u'\n' + QStringLiteral("Thank You") + u'\n' + u'\n' + QStringLiteral("The Zembrolix team");
}

void buyCoffeeWindow::setURLOpener(std::function<void(const QUrl &)> opener)
{
    // Assigning an empty function restores the default, because buyButton_Action tests the hook
    // before calling it.
    urlOpener() = std::move(opener);
}

void buyCoffeeWindow::setThankYouPresenter(std::function<void(const QString &)> presenter)
{
    thankYouPresenter() = std::move(presenter);
}
