// The update window: it composes its four pages (progress, log, update,
// preferences; update_window_*.h), lays them out for its size, draws for
// its check what the progress page shows (checking, errors, no update),
// moves between the pages, and handles its own events (keys, context menu,
// closing, painting). The check itself is update_check.h; what the window
// does for it is update_window_check.cpp, the update page it offers and
// its options update_window_offered.cpp, its dialogs update_window_sheets.cpp.
#include "update_engine/update_engine.h"

#include "app_shell/app_info.h"
#include "app_shell/app_services.h"
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "native/plain_text_gui.h"
#include "services/preferences.h"
#include "update_engine/update_log.h"
#include "update_engine/update_notes.h"
#include "update_engine/update_window_log.h"
#include "update_engine/update_window_offer.h"
#include "update_engine/update_window_prefs.h"
#include "update_engine/update_window_progress.h"
#include "utilities/app_info.h"
#include "utilities/controls_gui.h"
#include "utilities/drawing_gui.h"
#include "utilities/formatting.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// ---- Construction ----

QVUpdateEngineV9::QVUpdateEngineV9(QWidget *parent) : QVUpdateEngineV9(UpdateShared::settings(), parent)
{
}

// m_check is built from the given settings before the body runs, so every connection below has its
// sender. CreateControls must come before the connections because they target the pages and
// safeClose.
QVUpdateEngineV9::QVUpdateEngineV9(UpdateCheck::Settings settings, QWidget *parent)
    : QWidget(parent, Qt::Window), m_check(new UpdateCheck(std::move(settings), this))
{
    // The window deletes itself when closed, which is why the confirmation callback in closeEvent
    // holds it only through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    native::setPlainWindowTitle(this, QStringLiteral("Untitled"));
    CreateControls();
    setMaximumSize(32000, 32000);

    // The window draws what its check reaches.
    connect(m_check, &UpdateCheck::checking, this, [this] {
        // A new check sets the checking title and clears any earlier message before the checking
        // state is shown.
        m_progressPage->setTitle(kCaptionCheckingForUpdates());
        m_progressPage->setMessage(QString());
        updateProgress();
    });
    connectCheckControls();
    connect(m_check, &UpdateCheck::errorRaised, this, &QVUpdateEngineV9::showError);
    connect(m_check, &UpdateCheck::noUpdate, this, &QVUpdateEngineV9::showNoUpdate);
    connect(m_check, &UpdateCheck::updateFound, this, &QVUpdateEngineV9::showUpdate);
    // A close asked for by the check is deferred through the single-shot safeClose timer instead
    // of happening inside the check's signal.
    connect(m_check, &UpdateCheck::closing, safeClose, qOverload<>(&QTimer::start));
    connect(m_check, &UpdateCheck::updateAvailableFound, this, &UpdateShared::setUpdateAvailable);
    // The download road shows on the update page.
    connect(m_check->download(), &UpdateDownloadJob::stageChanged, this, &QVUpdateEngineV9::showDownloadStage);
    // Download texts and percentages go straight to the update page, while stage changes and the
    // hand-off pass through the window.
    connect(m_check->download(), &UpdateDownloadJob::textChanged, m_offerPage, &UpdateOfferPage::setTexts);
    connect(m_check->download(), &UpdateDownloadJob::progressChanged, m_offerPage, &UpdateOfferPage::setPercent);
    connect(m_check->download(), &UpdateDownloadJob::handedOff, this, &QVUpdateEngineV9::quitAfterHandOff);
    prepareCheck();

    // Opening: 500 x 200, centred, the facts of this program recorded.
    resize(500, 200 + (height() - contentHeight()));
    updateLayout();
    // Centring uses the primary screen's available area. Without a screen the window stays where
    // it was placed.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The title bar adds the program's name.
    native::setPlainWindowTitle(this, QStringLiteral("Updates"));
}

QVUpdateEngineV9::~QVUpdateEngineV9()
{
    // The check, a child, goes after the window's own members.
    m_check->setPresenter(nullptr);
}

void QVUpdateEngineV9::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The menu bar sits above the page stack, and its "fileClose" command is routed to
    // _fileClose_Action for this window.
    m_menuBar = defaultMenuBar::instance().buildMenuBar(this);
    layout->setMenuBar(m_menuBar);
    defaultMenuBar::instance().registerHandler(this, QStringLiteral("fileClose"),
                                               [this] { return _fileClose_Action(); });

    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setMinimumSize(400, 200);
    layout->addWidget(PagePanel1);
    m_progressPage = new UpdateProgressPage(PagePanel1);
    m_logPage = new UpdateLogPage(PagePanel1);
    m_offerPage = new UpdateOfferPage(PagePanel1);
    m_preferencesPage = new UpdatePreferencesPage(PagePanel1);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    // Each page's stack index is its place in this list, and the page constants passed to
    // setCurrentIndex must match that order.
    const std::pair<QWidget *, const char *> pages[] = {{m_progressPage, "progressPage"},
                                                        {m_logPage, "logPage"},
                                                        {m_offerPage, "updatePage"},
                                                        {m_preferencesPage, "preferencesPage"}};
    for (const auto &[page, name] : pages) {
        page->setObjectName(QString::fromLatin1(name));
        PagePanel1->addWidget(page);
    }
    PagePanel1->setCurrentIndex(progressPage);
    // Every page switch runs PagePanel1_Change, which fills and sizes the log and preferences
    // pages.
    connect(PagePanel1, &QStackedWidget::currentChanged, this, [this] { PagePanel1_Change(); });
    connectPages();

    // The safeClose timer waits 100 ms once, then closes the window through safeClose_Action.
    safeClose = new QTimer(this);
    safeClose->setInterval(100);
    safeClose->setSingleShot(true);
    connect(safeClose, &QTimer::timeout, this, &QVUpdateEngineV9::safeClose_Action);
    createPageKeys();
}

void QVUpdateEngineV9::connectPages()
{
    UpdateProgressPage *progress = m_progressPage;
    connect(progress, &UpdateProgressPage::checkAgainClicked, this, [this] { checkAgainButton_Action(); });
    connect(progress, &UpdateProgressPage::productPageClicked, this, [this] { productPageButton_Action(); });
    connect(progress, &UpdateProgressPage::cancelClicked, this, [this] { m_check->cancel(); });
    connect(progress, &UpdateProgressPage::preferencesClicked, this, [this] { showPreferences(); });

    connect(m_logPage, &UpdateLogPage::backClicked, this, [this] { backButton_Action(); });

    UpdateOfferPage *offer = m_offerPage;
    // A link in the update notes opens only when UpdateNotes accepts it and a URL opener is set.
    connect(offer, &UpdateOfferPage::linkClicked, this, [](const QUrl &url) {
        if (UpdateNotes::isOpenableLink(url) && services().openURL)
            services().openURL(url);
    });
    connect(offer, &UpdateOfferPage::optionChosen, this, &QVUpdateEngineV9::optionsButton_Change);
    connect(offer, &UpdateOfferPage::actionClicked, this, [this] { buttonUpdateAction_Action(); });

    UpdatePreferencesPage *prefs = m_preferencesPage;
    connect(prefs, &UpdatePreferencesPage::backClicked, this, [this] { backButton_Action(); });
    connect(prefs, &UpdatePreferencesPage::checkAgainClicked, this, [this] { checkAgainButton_Action(); });
    connect(prefs, &UpdatePreferencesPage::resetCacheClicked, this,
            [this] { prefsResetCache_Action(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); });
}

void QVUpdateEngineV9::createPageKeys()
{
    // Return or Enter clicks the current page's default button, and Escape clicks the button whose
    // "cancelButton" property is true. Hidden or disabled buttons are skipped, and only the first
    // match is clicked.
    const auto pressPageButton = [this](bool byDefault) {
        QWidget *page = PagePanel1->currentWidget();
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (!b->isVisibleTo(page) || !b->isEnabled())
                continue;
            if (byDefault ? b->isDefault() : b->property("cancelButton").toBool()) {
                b->click();
                return;
            }
        }
    };
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [pressPageButton] { pressPageButton(true); });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [pressPageButton] { pressPageButton(false); });
}

// ---- Geometry ----

int QVUpdateEngineV9::contentWidth() const
{
    return width();
}

int QVUpdateEngineV9::contentHeight() const
{
    // The content height leaves out the menu bar's size hint. With no menu bar it is the whole
    // height.
    return height() - (m_menuBar ? m_menuBar->sizeHint().height() : 0);
}

void QVUpdateEngineV9::smoothResizeContent(double width, double height)
{
    const int chrome = this->height() - contentHeight();
    // The height is given for the content, and the chrome is added back. A height of 0 or less is
    // passed on unchanged.
    TAV2020::smoothResize(this, width, height > 0 ? height + chrome : height);
}

void QVUpdateEngineV9::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void QVUpdateEngineV9::updateLayout()
{
    // Each resize fits every page to the content size, shown or not, before the headers and the
    // preferences block are laid out for the width.
    const QSize content(contentWidth(), contentHeight());
    m_logPage->fit(content);
    m_progressPage->fit(content);
    m_offerPage->fit(content);
    m_preferencesPage->fit(content);
    m_progressPage->layoutHeader(content.width());
    m_offerPage->layoutHeader();
    m_preferencesPage->layoutBlock(content.width());
}

// ---- Progress page states ----

void QVUpdateEngineV9::updateProgress()
{
    m_progressPage->showChecking();
    PagePanel1->setCurrentIndex(progressPage);
    updateLayout();
}

void QVUpdateEngineV9::showError(const QString &title, const QString &message)
{
    m_progressPage->showError(title, message, contentWidth());
    PagePanel1->setCurrentIndex(progressPage);
    // A message taller than the room above the buttons makes the window taller.
    const int needed = m_progressPage->heightForMessage(contentHeight());
    // The window only grows here: a short message never shrinks it.
    if (needed > contentHeight())
        smoothResizeContent(contentWidth(), needed);
}

void QVUpdateEngineV9::showNoUpdate()
{
    m_progressPage->setCheckBesideIcon(false);
    m_progressPage->setTitle(QStringLiteral("No updates available at this time"));
    m_progressPage->setMessage(QString());
    updateProgress();
    // The no-update layout is placed after updateProgress, which shows the checking state, so that
    // it ends up on top. The content then returns to 200 high.
    m_progressPage->showNoUpdate(PagePanel1->x(), contentWidth());
    smoothResizeContent(contentWidth(), 200);
}

// ---- Pages ----

void QVUpdateEngineV9::showPage(int page)
{
    // Asking for the page already shown emits no currentChanged, so the change handler is called
    // directly to refill that page.
    if (PagePanel1->currentIndex() == page)
        PagePanel1_Change();
    else
        PagePanel1->setCurrentIndex(page);
}

void QVUpdateEngineV9::showLog()
{
    showSidePage(logPage);
}

void QVUpdateEngineV9::showPreferences()
{
    showSidePage(preferencesPage);
}

void QVUpdateEngineV9::showSidePage(int page)
{
    // From the log or preferences page the earlier remembered page stays, so
    // that Back always leads out of them.
    const int current = PagePanel1->currentIndex();
    // For example, progress, then log, then preferences, then Back returns to the progress page at
    // the height it had.
    if (current != logPage && current != preferencesPage) {
        m_lastViewedPanel = current;
        m_lastWindowHeight = contentHeight();
    }
    showPage(page);
}

void QVUpdateEngineV9::backButton_Action()
{
    showPage(m_lastViewedPanel);
    // Restores the content height saved when the window last left a page other than the log or
    // preferences.
    smoothResizeContent(contentWidth(), m_lastWindowHeight);
}

void QVUpdateEngineV9::PagePanel1_Change()
{
    switch (PagePanel1->currentIndex()) {
    case logPage:
        // The log gets at least 500 of content height, set at once rather than smoothly. A taller
        // window keeps its height.
        if (contentHeight() < 500)
            resize(width(), height() - contentHeight() + 500);
        m_logPage->showLines(updateLog());
        break;
    case preferencesPage:
        // The preferences page is refilled with the description date each time it is shown, and
        // the window is sized to fit it.
        m_preferencesPage->fill(m_check->descriptionDate());
        smoothResizeContent(contentWidth(), m_preferencesPage->fittingHeight());
        break;
    default:
        break;
    }
}

void QVUpdateEngineV9::productPageButton_Action()
{
    // One click opens one page: the first address that is set.
    for (const QString &address : {productPageURL, TAV2020::infoProductURL(), TAV2020::infoPublisherURL()}) {
        if (address.isEmpty())
            continue;
        // A set address ends the loop even when no opener exists, so the later addresses are not
        // tried.
        if (services().openURL)
            services().openURL(QUrl(address));
        return;
    }
}

// ---- Window events ----

void QVUpdateEngineV9::keyPressEvent(QKeyEvent *event)
{
    // Only a typed lowercase "l" opens the log. Every other key goes on to QWidget.
    if (event->text() == QLatin1String("l")) {
        showLog();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QVUpdateEngineV9::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    if (!Event_ConstructContextualMenu(&menu))
        return;
    // exec returns null when the menu is dismissed, and Event_ContextualMenuAction ignores that.
    const QAction *chosen = menu.exec(event->globalPos());
    Event_ContextualMenuAction(chosen);
}

bool QVUpdateEngineV9::Event_ConstructContextualMenu(QMenu *base)
{
    QAction *log = base->addAction(QStringLiteral("View log..."));
    // The action is recognised by its data string, not by its caption.
    log->setData(QStringLiteral("log"));
    return true;
}

bool QVUpdateEngineV9::Event_ContextualMenuAction(const QAction *chosen)
{
    if (!chosen || chosen->data().toString() != QLatin1String("log"))
        return false;
    showLog();
    return true;
}

void QVUpdateEngineV9::closeEvent(QCloseEvent *event)
{
    // The close goes through when no download runs or the user confirmed one. The flag is reset so
    // that a later download asks again.
    if (!m_check->download()->isDownloading() || m_closeConfirmed) {
        m_closeConfirmed = false;
        QWidget::closeEvent(event);
        return;
    }
    // The close is refused for now. The confirmation callback may repeat it.
    event->ignore();
    const QString explanation = QStringLiteral("You can restart it at any time, by selecting \"")
                                + kMenuCaptionCheckForUpdates() + QStringLiteral("\" from the \"Help\" menu.");
    QPointer<QVUpdateEngineV9> self(this);
    // A close asked for by Quit goes on with the quit once it is confirmed.
    const bool quitting = AppServices::current() && AppServices::current()->isQuitting();
    services().ask(this, QStringLiteral("Are you sure you wish to Close the current download?"), explanation,
                   QStringLiteral("Close"), [self, quitting](bool close) {
                       if (!self || !close)
                           return;
                       // The transfer stops and its part file goes before
                       // anything else happens (such as the quit's own windows).
                       self->m_check->download()->cancelDownload();
                       self->m_closeConfirmed = true;
                       // The close or quit is deferred to the next turn of the event loop, after
                       // the callback returns. self is checked again because the window may be
                       // gone by then.
                       QTimer::singleShot(0, self, [self, quitting] {
                           if (!self)
                               return;
                           if (quitting && AppServices::current())
                               AppServices::current()->quitProgram();
                           else
                               self->close();
                       });
                   });
}

void QVUpdateEngineV9::paintEvent(QPaintEvent *)
{
    // Theme colours are refreshed on each paint before deciding whether anything is drawn.
    if (macOSThemeColors::needsUpdating)
        macOSThemeColors::updateColors();
    // Nothing is painted unless the pin-strip preference is on.
    if (!Preferences::drawPinStrips())
        return;
    QPainter painter(this);
    TAV2020::drawPinStripsForContent(painter, 0);
}

bool QVUpdateEngineV9::_fileClose_Action()
{
    // The command is always reported as handled.
    close();
    return true;
}

void QVUpdateEngineV9::safeClose_Action()
{
    // Closes that come through safeClose are recorded in the update log.
    addToLog(QStringLiteral("QVUpdateEngineV9.safeClose.Action"));
    close();
}

// ---- Captions, log, clock and shared state ----

#define TM_UPDATE_CAPTION(fn, text)                                                          \
    QString QVUpdateEngineV9::fn(const QString &language)                                    \
    {                                                                                        \
        return TAV2020::localizedText(QStringLiteral("QVUpdateEngineV9." #fn),               \
                                      QStringLiteral(text), language);                       \
    }

// Each caption passes its key "QVUpdateEngineV9.<name>" and its English text to
// TAV2020::localizedText for the given language.
TM_UPDATE_CAPTION(kCaptionUpdate, "Update")
TM_UPDATE_CAPTION(kCaptionCancel, "Cancel")
TM_UPDATE_CAPTION(kCaptionCheckingForUpdates, "Checking for updates...")
TM_UPDATE_CAPTION(kMenuCaptionCheckForUpdates, "Check for Updates...")

#undef TM_UPDATE_CAPTION

void QVUpdateEngineV9::addToLog(const QString &text)
{
    UpdateLog::addToLog(text);
}

const QStringList &QVUpdateEngineV9::updateLog()
{
    return UpdateLog::updateLog();
}

void QVUpdateEngineV9::setUpdateAvailable(const QString &value)
{
    UpdateShared::setUpdateAvailable(value);
}
