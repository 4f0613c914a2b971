// The main window: its construction from its parts, its states, its menu
// commands, and its closing.
#include "reset_workflow/main_window.h"

#include "native/native_path.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/program_style.h"
#include "app_shell/window_utilities.h"
#include "macos_bridge/appkit_window_delegates.h"
#include "macos_bridge/folderitem_reference.h"
#include "native/plain_text_gui.h"
#include "reset_workflow/close_flight.h"
#include "reset_workflow/drop_prompt.h"
#include "reset_workflow/option_panel.h"
#include "reset_workflow/quorlin_link.h"
#include "reset_workflow/paint_canvas.h"
#include "reset_workflow/run_log.h"
#include "reset_workflow/run_presenter.h"
#include "reset_workflow/window_coords.h"
#include "reset_workflow/window_fonts.h"
#include "reset_workflow/window_menus.h"
#include "services/preferences.h"
#include "services/program_images.h"
#include "ui_components/animation_context.h"
#include "ui_components/animation_settings.h"
#include "ui_components/control_animator.h"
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
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <functional>
#include <utility>

namespace {

QPointer<mainWindow> theMainWindow;

// The window's part in the delegate bridge, owned by the window: it hears
// whether the window can be seen and tells the window's own handler.
class windowEvents : public QObject, public NSWindowDelegates::NSWindowDelegate {
public:
    windowEvents(QWidget *window, std::function<void(std::int64_t)> occlusionChanged)
        : QObject(window), m_occlusionChanged(std::move(occlusionChanged))
    {
    }
    void NSWindow_didChangeOcclusionState(std::int64_t window) override { m_occlusionChanged(window); }

private:
    std::function<void(std::int64_t)> m_occlusionChanged;
};

// A picture button of the title strip (reveal, information). The keyboard
// reaches it with Tab, like every other control; a click leaves the focus
// where it was.
QToolButton *pictureButton(QWidget *parent, const QString &tooltip)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    native::setPlainToolTip(b, tooltip);
    b->setFocusPolicy(Qt::TabFocus);
    b->setStyleSheet(ProgramStyle::focusRingSheet(QStringLiteral("QToolButton")));
    b->setEnabled(false);
    return b;
}

// Places a picture button so that its picture covers its 12 x 12 place in the title strip and
// its focus ring goes round it.
void placePicture(QToolButton *button, int left, int top, int side)
{
    constexpr int ring = ProgramStyle::kFocusRingWidth;
    windowCoords::place(button, left - ring, top - ring, side + 2 * ring, side + 2 * ring);
}

} // namespace


QString mainWindow::kCaptionCancel()
{
    return TAV2020::localizedText(QStringLiteral("mainWindow.kCaptionCancel"),
                                  QStringLiteral("Cancel"));
}

QString mainWindow::kDefaultDropLabel()
{
    return dropPrompt::defaultCaption();
}

mainWindow::mainWindow(QWidget *parent)
    : QWidget(parent), m_log(std::make_unique<runLog>()),
      m_turns({.context = this,
               .inARun = [this] { return isBusy(); },
               .currentItem = [this] { return file(); },
               .openItem = [this](const pcore::BytePath &path) { return openItemInWindow(this, path); },
               .writeLog = [this](const QString &line) { addToLog(line); },
               .logSoFar = [this] { return windowLog(); },
               .showSummary = [this](const pcore::BytePath &path) { updateFileInfo(path); }})
{
    setAttribute(Qt::WA_DeleteOnClose);
    native::setPlainWindowTitle(this, QStringLiteral("Tallowmere"));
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
    // On a small screen the window shrinks and its content scrolls.
    layout->addWidget(TAV2020::scrollingContent(this, m_content));

    buildControls();
    connectRun();
    registerMenuHandlers();
    layout->activate();
    setMaximumSize(sizeHint());
    resize(sizeHint());
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(300, 200 + layout->menuBar()->sizeHint().height() / 2));
    }
    // On a screen smaller than the window its title bar stays on the screen.
    TAV2020::fitOnScreen(this);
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

    TextArea1 = new native::ShownTextEdit(GroupBox1);
    TextArea1->setObjectName(QStringLiteral("summary"));
    place(TextArea1, 308, 72, 256, 143);
    TextArea1->setReadOnly(true);
    TextArea1->setAcceptDrops(false);
    TextArea1->setFrameShape(QFrame::NoFrame);
    TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TextArea1->viewport()->setAutoFillBackground(false);
    // The summary takes the focus (Tab, then the arrows scroll it and the
    // space bar shows the preview), and shows it.
    TextArea1->setStyleSheet(ProgramStyle::focusRingSheet(QStringLiteral("QTextEdit"), QStringLiteral("background: transparent;")));
    TextArea1->setTabChangesFocus(true);
    // Shown with an item: an empty summary takes no focus.
    TextArea1->hide();

    options = new optionPanel(GroupBox1);
    place(options, 307, 227, options->width(), options->height());
    options->hide();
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
    quorlinAd = native::plainLabel(dragHandler, QStringLiteral("Powered by Quorlin Technology"));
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

    // Above the summary, beside the picture buttons: hidden until the
    // preferences file gives trouble.
    preferencesNotice = native::plainLabel(dragHandler);
    preferencesNotice->setObjectName(QStringLiteral("preferencesNotice"));
    preferencesNotice->setFont(windowFonts::small());
    preferencesNotice->setWordWrap(true);
    preferencesNotice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(preferencesNotice, 100, 2, 480, 30);
    preferencesNotice->hide();

    showInFinderButton = pictureButton(dragHandler, QStringLiteral("Reveal the current item in the file manager"));
    showInFinderButton->setObjectName(QStringLiteral("showInFinderButton"));
    placePicture(showInFinderButton, 50, 10, 12);
    // The picture fits its 12 x 12 place; the info picture is 14 x 14 on its 12 x 12.
    showInFinderButton->setIcon(ProgramImages::templateIcon(QStringLiteral("NSRevealFreestandingTemplate"), 12,
                                                            palette(), devicePixelRatioF()));
    showInFinderButton->setIconSize(QSize(12, 12));
    infoButton = pictureButton(dragHandler, QStringLiteral("Display information on the current item."));
    infoButton->setObjectName(QStringLiteral("infoButton"));
    placePicture(infoButton, 74, 10, 12);
    infoButton->setIcon(ProgramImages::templateIcon(
        ProgramImages::symbolPicture(QStringLiteral("info.circle.fill"), QStringLiteral("Info icon"),
                                     QStringLiteral("info.circle.fillTemplate")),
        14, palette(), devicePixelRatioF()));
    infoButton->setIconSize(QSize(14, 14));
}

void mainWindow::Event_Open()
{
    setAcceptDrops(true);
    registerPreview();
    NSWindowDelegates::registerDelegateForWindow(
        new windowEvents(this, [this](std::int64_t window) { NSWindow_didChangeOcclusionState(window); }), this);
    readPreferences();
    // After the stored item, whose fresh log would take the line away again.
    Preferences::onFileTrouble(this, [this](const Preferences::FileTrouble &trouble) {
        showPreferencesTrouble(trouble.line, trouble.detail);
    });
    prompt->renderDefault();
    if (file().empty())
        showDropIndicator();
}

void mainWindow::showPreferencesTrouble(const QString &line, const QString &detail)
{
    const QString mark = QStringLiteral("\u26A0\uFE0F ");
    addToLog(mark + detail);
    native::setShownText(preferencesNotice, mark + line);
    native::setPlainToolTip(preferencesNotice, detail);
    preferencesNotice->show();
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

// The window states: what the window shows in each.

void mainWindow::setState(::windowState value)
{
    m_state = value;
    if (value == ::windowState::closing) {
        emit stateChanged(value);
        return;
    }
    // Moves of the column play as one animation when the animator goes.
    NSControlAnimator animator;
    animator.registerControl(iconDisplay);
    animator.registerControl(presenter->statusLine());
    animator.registerControl(presenter->viewLogButton());
    presenter->show(value);
    switch (value) {
    case ::windowState::itemReady:
        options->setResetCaption(QStringLiteral("Reset"));
        update();
        break;
    case ::windowState::working:
    case ::windowState::resetting:
        options->setResetCaption(kCaptionCancel());
        break;
    case ::windowState::resetComplete:
    case ::windowState::resetCancelled:
    case ::windowState::hitSnag:
        options->setResetCaption(QStringLiteral("Reset"));
        iconDisplay->stop();
        refreshInfoWindow();
        // The run has ended: a cancel question still open has nothing left to ask.
        if (auto *question = findChild<QMessageBox *>(QStringLiteral("cancelQuestion")))
            question->reject();
        break;
    default:
        break;
    }
    options->setBoxesEnabled(!presenter->turning());
    // Shortcuts follow the menus' enabled states.
    defaultMenuBar::instance().updateMenus();
    emit stateChanged(value);
}

// The window's menu commands and its title-bar and log buttons.

void mainWindow::registerMenuHandlers()
{
    windowMenus::registerFor(
        this, {.close = [this] { close(); },
               .getInfo = [this] { displayInfoWindow(); },
               .clear = [this] { EditClear_Action(); },
               .viewLog = [this] { presenter->viewLogButton()->click(); },
               .refresh = [this](const pcore::BytePath &item) { updateFileInfo(item); },
               .showGone = [this] { showItemGone(); },
               .busy = [this] { return isBusy(); },
               .hasItem = [this] { return mfile != nullptr; },
               .file = [this] { return file(); },
               .log = [this] { return windowLog(); }});
    // The "Powered by" label behaves as a link to Quorlin's page.
    new quorlinLink(quorlinAd);
    connect(presenter, &runPresenter::viewLogClicked, this, [this] { logButton_Action(); });
    connect(infoButton, &QToolButton::clicked, this, [this] { displayInfoWindow(); });
    connect(showInFinderButton, &QToolButton::clicked, this, [this] { windowMenus::showInFinder(file()); });
}

// Closing the window, and the window's events.

namespace {

// Occlusion state of a window in the system's numbering: 8194 while any part
// of it can be seen, 8192 otherwise.
std::int64_t occlusionState(const QWidget *window)
{
    constexpr std::int64_t kVisible = 2;
    const QWindow *handle = window->windowHandle();
    return 8192 | (handle && handle->isExposed() ? kVisible : 0);
}

} // namespace

bool mainWindow::Event_CancelClose(bool appQuitting)
{
    if (isBusy()) {
        const QString why = appQuitting ? QStringLiteral("Tallowmere quits: the reset is cancelled.")
                                        : QStringLiteral("The window closes: the reset is cancelled.");
        if (!cancelProcess(m_turns.queue().isEmpty() ? QString() : m_turns.queue().notResetText(), why)) {
            setState(::windowState::resetCancelled);
            writePreferences();
            return false;
        }
        // The user lets the run go on, and the window stays; a run that ended
        // while the question was open closed it, and the close goes on.
        if (isBusy())
            return true;
    }
    if (m_state != ::windowState::closing) {
        // The items waiting would be lost without a word.
        if (!m_turns.queue().isEmpty() && keepWaitingItems(appQuitting))
            return true;
        if (!appQuitting && ui_components::animationInUse() && ui_components::windowOpacityShows()) {
            // Only a window that can fade plays its way out: elsewhere its
            // frame would stay on screen empty while the controls fly off.
            closeWithAnimation();
            return true;
        }
    }
    writePreferences();
    return false;
}

void mainWindow::closeEvent(QCloseEvent *event)
{
    const bool quitting = AppServices::current() && AppServices::current()->isQuitting();
    if (Event_CancelClose(quitting)) {
        event->ignore();
        return;
    }
    event->accept();
    Event_Close();
}

void mainWindow::Event_Close()
{
    unregisterPreview();
    NSWindowDelegates::unregisterWindow(this);
}

void mainWindow::closeWithAnimation()
{
    // In their order of creation; the group box stays and fades with the window.
    QList<QWidget *> controls{dragHandler, quorlinAd, showInFinderButton, infoButton, TextArea1, options};
    controls += options->controls();
    controls += presenter->controls();
    controls += iconDisplay;
    const QList<QWidget *> promptControls = prompt->controls();
    controls += {promptControls.first(), presenter->viewLogButton(), promptControls.last()};
    closeFlight::start(this, m_content, controls);
    m_state = ::windowState::closing;
}

void mainWindow::NSWindow_didChangeOcclusionState(std::int64_t)
{
    if (!iconDisplay->isRunning())
        return;
    if (occlusionState(this) == 8192)
        iconDisplay->pause();
    else
        iconDisplay->resume();
}
