#include "reset_workflow/main_window.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "macos_bridge/appkit_functions.h"
#include "macos_bridge/appkit_window_delegates.h"
#include "macos_bridge/folderitem_reference.h"
#include "native/appkit_image.h"
#include "ui_components/progress_wheel.h"
#include "reset_workflow/window_coords.h"
#include "ui_components/animation_settings.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"
#include "utilities/glyphs_gui.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPointer<mainWindow> theMainWindow;

// The drop caption's design height, which holds the default caption; a
// longer caption makes it taller.
constexpr int kDropLabelHeight = 106;

// A control that only paints what its owner tells it to.
class paintCanvas : public QWidget {
public:
    using Painter = std::function<void(QWidget *, QPainter &)>;
    paintCanvas(QWidget *parent, Painter painter) : QWidget(parent), m_painter(std::move(painter)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_painter)
            return;
        QPainter p(this);
        m_painter(this, p);
    }

private:
    Painter m_painter;
};

QFont smallSystemFont()
{
    QFont f = QGuiApplication::font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont f = QGuiApplication::font();
    if (points > 0)
        f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// A template image fitted to side x side points and drawn in the palette's
// text colour, for a borderless title-bar button.
QIcon templatePicture(native::Handle image, double side, const QPalette &palette, qreal ratio)
{
    const native::Handle copy = AppKit::NSImageClone(image);
    AppKit::NSImageScaleToSize(copy, side, side);
    const auto *scaled = native::cast<native::NSImage>(copy);
    if (!scaled)
        return {};
    // Made at the pixels it is drawn with: the large source is reduced in one
    // smooth step, not sampled, so that its thin lines stay whole.
    const QSize pixels = (scaled->size() * ratio).toSize();
    QImage picture = scaled->bestImage(pixels * 4)
                         .scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    QPainter p(&picture);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), scaled->size()), palette.color(QPalette::WindowText));
    p.end();
    return QIcon(QPixmap::fromImage(picture));
}

QToolButton *pictureButton(QWidget *parent, const QString &tooltip)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setToolTip(tooltip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    b->setEnabled(false);
    return b;
}

} // namespace

const std::array<const char *, 6> mainWindow::kOptionCaptions = {
    "Permissions", "Access Lists", "Extra Attributes", "Quarantine", "Owner", "Group"};
const std::array<const char *, 6> mainWindow::kOptionKeys = {
    "permissions", "acls", "xattrs", "quarantine", "owner", "group"};

QString mainWindow::kCaptionCancel()
{
    return TAV2020::localizedText(QStringLiteral("mainWindow.kCaptionCancel"),
                                  QStringLiteral("Cancel"));
}

QString mainWindow::kDefaultDropLabel()
{
    return TAV2020::localizedText(QStringLiteral("mainWindow.kDefaultDropLabel"),
                                  QStringLiteral("Drop an Application, file\nor folder here to begin"));
}

mainWindow::mainWindow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tallowmere"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(defaultMenuBar::instance().buildMenuBar(this));
    m_content = new paintCanvas(this, [](QWidget *w, QPainter &p) {
        // Faint horizontal lines every 4 points across the whole window.
        p.setPen(QPen(TAV2020::faintLineColor(), 2));
        for (int y = 0; y <= w->height(); y += 4)
            p.drawLine(0, y, w->width(), y);
    });
    m_content->setProperty("windowContent", true);
    m_content->setFixedSize(600, 400);
    layout->addWidget(m_content);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    buildControls();
    connectRun();
    registerMenuHandlers();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(300, 200 + layout->menuBar()->sizeHint().height() / 2));
    }
    theMainWindow = this;
    Event_Open();
}

mainWindow::~mainWindow() = default;

mainWindow *mainWindow::instance()
{
    if (!theMainWindow)
        new mainWindow;
    return theMainWindow;
}

mainWindow *mainWindow::existing()
{
    return theMainWindow;
}

void mainWindow::buildControls()
{
    using namespace windowCoords;
    QWidget *c = m_content;

    dragHandler = new ZBDropRing(c);
    dragHandler->setGeometry(0, 0, 600, 400);
    dragHandler->mode = ZBDropRing::glow;
    dragHandler->setCornerRadius(0);
    dragHandler->setInset(0);
    dragHandler->setShouldDraw(false);
    connect(dragHandler, &ZBDropRing::changed, this,
            [this] { dragHandler_changed(dragHandler->shouldDraw()); });

    quorlinAd = new QLabel(QStringLiteral("Powered by Quorlin Technology"), dragHandler);
    quorlinAd->setFont(smallSystemFont());
    quorlinAd->setAlignment(Qt::AlignCenter);
    {
        QPalette p = quorlinAd->palette();
        // Small text: readable on the window's background and its lines.
        const QColor background = TAV2020::composite(TAV2020::faintLineColor(), palette().color(QPalette::Window));
        p.setColor(QPalette::WindowText, TAV2020::readableOn(palette().color(QPalette::PlaceholderText), background,
                                                             TAV2020::kSmallTextContrast));
        quorlinAd->setPalette(p);
    }
    place(quorlinAd, 121, 377, 359, 20);

    showInFinderButton = pictureButton(dragHandler, QStringLiteral("Reveal the current item in the file manager"));
    place(showInFinderButton, 50, 10, 12, 12);
    // The picture fits the button; the info picture is 14 x 14 on its 12 x 12.
    showInFinderButton->setIcon(templatePicture(
        TAV2020::NSImageFromName(QStringLiteral("NSRevealFreestandingTemplate")),
        showInFinderButton->width(), palette(), devicePixelRatioF()));
    showInFinderButton->setIconSize(showInFinderButton->size());
    infoButton = pictureButton(dragHandler, QStringLiteral("Display information on the current item."));
    place(infoButton, 74, 10, 12, 12);
    infoButton->setIcon(templatePicture(
        TAV2020::NSImageWithSymbolNameAndFallBack(QStringLiteral("info.circle.fill"), QStringLiteral("Info icon"),
                                                  QStringLiteral("info.circle.fillTemplate")),
        14, palette(), devicePixelRatioF()));
    infoButton->setIconSize(QSize(14, 14));

    GroupBox1 = new QGroupBox(c);
    place(GroupBox1, 20, 33, 560, 340);

    TextArea1 = new QTextEdit(GroupBox1);
    place(TextArea1, 308, 72, 256, 143);
    TextArea1->setReadOnly(true);
    TextArea1->setAcceptDrops(false);
    TextArea1->setFrameShape(QFrame::NoFrame);
    TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TextArea1->viewport()->setAutoFillBackground(false);
    TextArea1->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    TextArea1->setTabChangesFocus(true);

    options = new QWidget(GroupBox1);
    place(options, 307, 227, 256, 106);
    options->hide();
    // Created in this order, each above the ones before; index -1 is the
    // Reset button.
    struct Box {
        int index, x, y, w;
    };
    const Box boxes[] = {{3, 441, 277, 110}, {0, 307, 252, 130}, {-1, 395, 309, 80},
                         {1, 441, 252, 110}, {4, 307, 227, 130}, {5, 441, 227, 110},
                         {2, 307, 277, 130}};
    for (const Box &b : boxes) {
        if (b.index < 0) {
            resetButton = new QPushButton(QStringLiteral("Reset"), options);
            place(resetButton, b.x, b.y, b.w, 20);
            resetButton->setDefault(true);
            continue;
        }
        auto *box = new QCheckBox(QString::fromLatin1(kOptionCaptions[b.index]), options);
        place(box, b.x, b.y, b.w, 20);
        box->setChecked(true);
        resetWhat[b.index] = box;
        connect(box, &QCheckBox::toggled, this, [this, i = b.index] { resetWhat_Action(i); });
    }
    // The keyboard goes through the panel in its own order.
    const QList<QWidget *> keyOrder{resetWhat[1], resetWhat[2], resetWhat[3], resetWhat[0],
                                    resetButton,  resetWhat[4], resetWhat[5]};
    for (int i = 1; i < keyOrder.size(); ++i)
        setTabOrder(keyOrder[i - 1], keyOrder[i]);
    // Only the keyboard gives them the focus: after a click the space bar
    // still toggles the preview instead of pressing the control again.
    for (QWidget *control : keyOrder)
        control->setFocusPolicy(Qt::TabFocus);
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    auto *enterPad = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut *s : {enter, enterPad})
        connect(s, &QShortcut::activated, this, [this] {
            if (resetButton->isVisibleTo(this) && !options->isHidden() && resetButton->isEnabled())
                resetButton->click();
        });
    connect(resetButton, &QPushButton::clicked, this, [this] { resetButton_Action(); });

    progressPanel = new QWidget(GroupBox1);
    place(progressPanel, 40, 343, 256, 30);
    progressPanel->hide();
    ProgressWheel1 = new progressWheel(progressPanel);
    place(ProgressWheel1, 53, 350, 16, 16);
    // Hidden until a run starts, so that the first item finds the options enabled.
    ProgressWheel1->hide();
    progressMessage = new QLabel(QStringLiteral("Untitled"), progressPanel);
    place(progressMessage, 81, 347, 206, 20);
    // The medium system font; the label keeps its 15 points.
    m_progressFont = systemFont(15, QFont::Medium);
    progressMessage->setFont(m_progressFont);

    iconDisplay = new scannerGraphic(GroupBox1);
    place(iconDisplay, 36, 72, 256, 256);

    dropGraphic = new paintCanvas(c, [this](QWidget *w, QPainter &p) {
        if (m_dropItemCache.isNull())
            return;
        const QSizeF picture = m_dropItemCache.deviceIndependentSize();
        const double factor =
            std::min(w->width() / picture.width(), w->height() / picture.height());
        const QSizeF scaled = picture * factor;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF((w->width() - scaled.width()) / 2,
                                   (w->height() - scaled.height()) / 2),
                           scaled),
                    m_dropItemCache);
    });
    place(dropGraphic, 244, -167, 16, 16);
    dropGraphic->hide();

    logButton = new QPushButton(QStringLiteral("View Log..."), c);
    logButton->setFont(smallSystemFont());
    place(logButton, 0, -72, 80, 18);

    dropLabel = new QLabel(kDefaultDropLabel(), c);
    dropLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    dropLabel->setWordWrap(true);
    dropLabel->setFont(systemFont(20, QFont::Medium));
    place(dropLabel, 115, -167, 384, kDropLabelHeight);
    dropLabel->hide();

    buildPreviewControls();
}

void mainWindow::setDropCaption(const QString &text)
{
    dropLabel->setText(TAV2020::fitWords(text, dropLabel->font(), dropLabel->width()));
    const int needed = QFontMetrics(dropLabel->font())
                           .boundingRect(QRect(0, 0, dropLabel->width(), 100000),
                                         Qt::TextWordWrap | Qt::AlignHCenter, dropLabel->text())
                           .height();
    dropLabel->resize(dropLabel->width(), std::max(kDropLabelHeight, needed));
}

void mainWindow::Event_Open()
{
    setAcceptDrops(true);
    registerPreview();
    NSWindowDelegates::registerDelegateForWindow(this, this);
    readPreferences();
    m_defaultDropGraphic = renderDefaultDropGraphic();
    if (file().isEmpty())
        showDropIndicator();
}

bool mainWindow::isBusy() const
{
    return m_state == ::windowState::working || m_state == ::windowState::resetting;
}

void mainWindow::setTickProvider(std::function<double()> provider)
{
    m_ticks = std::move(provider);
}

bool mainWindow::optionKeyDown() const
{
    return ui_components::optionKeyDown();
}
