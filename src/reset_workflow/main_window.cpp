#include "reset_workflow/main_window.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "macos_bridge/appkit_functions.h"
#include "macos_bridge/appkit_window_delegates.h"
#include "macos_bridge/folderitem_reference.h"
#include "native/appkit_image.h"
#include "reset_workflow/drop_prompt.h"
#include "reset_workflow/option_panel.h"
#include "reset_workflow/paint_canvas.h"
#include "reset_workflow/run_log.h"
#include "reset_workflow/run_presenter.h"
#include "reset_workflow/window_coords.h"
#include "reset_workflow/window_fonts.h"
#include "ui_components/animation_settings.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"
#include "utilities/glyphs_gui.h"

#include <QCheckBox>
#include <QCloseEvent>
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

// The window's part in the delegate bridge, owned by the window: it hears
// whether the window can be seen.
class windowEvents : public QObject, public NSWindowDelegates::NSWindowDelegate {
public:
    explicit windowEvents(mainWindow *window) : QObject(window), m_window(window) {}
    void NSWindow_didChangeOcclusionState(std::int64_t window) override
    {
        m_window->NSWindow_didChangeOcclusionState(window);
    }

private:
    mainWindow *m_window;
};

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

const std::array<const char *, 6> &mainWindow::kOptionKeys = optionPanel::kKeys;

QString mainWindow::kCaptionCancel()
{
    return TAV2020::localizedText(QStringLiteral("mainWindow.kCaptionCancel"),
                                  QStringLiteral("Cancel"));
}

QString mainWindow::kDefaultDropLabel()
{
    return dropPrompt::defaultCaption();
}

mainWindow::mainWindow(QWidget *parent) : QWidget(parent), m_log(std::make_unique<runLog>())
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
    dragHandler->setObjectName(QStringLiteral("dragHandler"));
    dragHandler->setGeometry(0, 0, 600, 400);
    dragHandler->mode = ZBDropRing::glow;
    dragHandler->setCornerRadius(0);
    dragHandler->setInset(0);
    dragHandler->setShouldDraw(false);
    connect(dragHandler, &ZBDropRing::changed, this,
            [this] { dragHandler_changed(dragHandler->shouldDraw()); });
    buildTitleControls();

    GroupBox1 = new QGroupBox(c);
    GroupBox1->setObjectName(QStringLiteral("summaryBox"));
    place(GroupBox1, 20, 33, 560, 340);

    TextArea1 = new QTextEdit(GroupBox1);
    TextArea1->setObjectName(QStringLiteral("summary"));
    place(TextArea1, 308, 72, 256, 143);
    TextArea1->setReadOnly(true);
    TextArea1->setAcceptDrops(false);
    TextArea1->setFrameShape(QFrame::NoFrame);
    TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TextArea1->viewport()->setAutoFillBackground(false);
    TextArea1->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    TextArea1->setTabChangesFocus(true);

    options = new optionPanel(GroupBox1);
    place(options, 307, 227, options->width(), options->height());
    options->hide();
    for (int i = 0; i < optionPanel::kCount; ++i)
        resetWhat[i] = options->box(i);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, options, &optionPanel::pressReset);
    connect(options, &optionPanel::resetClicked, this, [this] { resetButton_Action(); });

    presenter = new runPresenter(GroupBox1, c);
    iconDisplay = new scannerGraphic(GroupBox1);
    iconDisplay->setObjectName(QStringLiteral("iconDisplay"));
    place(iconDisplay, 36, 72, 256, 256);
    presenter->setIcon(iconDisplay);

    prompt = new dropPrompt(c);

    buildPreviewControls();
}

void mainWindow::buildTitleControls()
{
    using namespace windowCoords;
    quorlinAd = new QLabel(QStringLiteral("Powered by Quorlin Technology"), dragHandler);
    quorlinAd->setObjectName(QStringLiteral("quorlinAd"));
    quorlinAd->setFont(windowFonts::small());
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
    showInFinderButton->setObjectName(QStringLiteral("showInFinderButton"));
    place(showInFinderButton, 50, 10, 12, 12);
    // The picture fits the button; the info picture is 14 x 14 on its 12 x 12.
    showInFinderButton->setIcon(templatePicture(
        TAV2020::NSImageFromName(QStringLiteral("NSRevealFreestandingTemplate")),
        showInFinderButton->width(), palette(), devicePixelRatioF()));
    showInFinderButton->setIconSize(showInFinderButton->size());
    infoButton = pictureButton(dragHandler, QStringLiteral("Display information on the current item."));
    infoButton->setObjectName(QStringLiteral("infoButton"));
    place(infoButton, 74, 10, 12, 12);
    infoButton->setIcon(templatePicture(
        TAV2020::NSImageWithSymbolNameAndFallBack(QStringLiteral("info.circle.fill"), QStringLiteral("Info icon"),
                                                  QStringLiteral("info.circle.fillTemplate")),
        14, palette(), devicePixelRatioF()));
    infoButton->setIconSize(QSize(14, 14));
}

void mainWindow::Event_Open()
{
    setAcceptDrops(true);
    registerPreview();
    NSWindowDelegates::registerDelegateForWindow(new windowEvents(this), this);
    readPreferences();
    prompt->renderDefault();
    if (file().isEmpty())
        showDropIndicator();
}

bool mainWindow::isBusy() const
{
    return m_state == ::windowState::working || m_state == ::windowState::resetting;
}

void mainWindow::setTickProvider(std::function<double()> provider)
{
    m_log->setTickProvider(std::move(provider));
}

bool mainWindow::optionKeyDown() const
{
    return ui_components::optionKeyDown();
}
