/*
 * A read-only text window with two uses: a log window that shows a snapshot and then follows a
 * logFeed, and an item-information window filled with an item report. Feed entries arrive through
 * queued connections and collect in m_pending. The first pending entry starts a single-shot timer,
 * which flushes the whole batch in one insert after kAppendIntervalMs. Event_Close drops the feed
 * connections. It runs on each real close, on each new displayLog, and in the destructor, so the
 * window follows at most one feed at a time.
 */
#include "inspection/text_window.h"
#include "native/native_path.h"

#include "app_shell/app_services.h"
#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"
#include "inspection/item_report.h"
#include "inspection/volume_info.h"
#include "native/plain_text_gui.h"
#include "ui_components/window_close_animation.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

textWindow::textWindow(QWidget *parent) : QMainWindow(parent)
{
    // The window deletes itself on close. displayInfoWindow's QPointer slot then becomes null, so
    // the next call to it builds a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    native::setPlainWindowTitle(this, QStringLiteral("Log"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    setMinimumSize(600, 400);
    setMaximumSize(32000, 32000);
    resize(800, 600);

    m_text = new native::ShownPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("TextArea1"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    m_text->setFont(font);
    // The text takes the program's palette, as every other window does.
    m_text->setFrameShape(QFrame::NoFrame);
    // With no horizontal scroll bar and wrapping at the widget's width, long log lines wrap
    // instead of scrolling sideways.
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setTabChangesFocus(true);
    setCentralWidget(m_text);

    m_closeAnimation = new NSWindowCloseAnimation(this);
    m_appendTimer = new QTimer(this);
    // Single-shot, and started only when idle: a batch waits at most kAppendIntervalMs from its
    // first entry, and later entries do not push the flush back.
    m_appendTimer->setSingleShot(true);
    m_appendTimer->setInterval(kAppendIntervalMs);
    connect(m_appendTimer, &QTimer::timeout, this, &textWindow::appendPending);

    setMenuBar(defaultMenuBar::instance().buildMenuBar(this));
    // The menu's close command goes through close(), so it takes the same path as the title bar's
    // close button, including the animation.
    defaultMenuBar::instance().registerHandler(this, QStringLiteral("fileClose"), [this] { return _fileClose_Action(); });

    // The window is centred on the primary screen's available area. With no primary screen, it
    // keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

textWindow::~textWindow()
{
    Event_Close();
}

bool textWindow::_fileClose_Action()
{
    close();
    return true;
}

void textWindow::displayLog(const QString &text, const logFeed *feed)
{
    // Until the first entry arrives, the window says why it is empty.
    m_text->setPlaceholderText(QStringLiteral("Nothing has been logged yet."));
    // The text given holds the log as it is now: nothing still waiting.
    m_pending.clear();
    m_appendTimer->stop();
    displayText(text);
    TAV2020::showWhenReady(this);
    if (!feed)
        return;
    // Any earlier feed is disconnected first, so calling displayLog again with a new feed never
    // leaves two feeds appending to the text.
    Event_Close();
    // Queued connections deliver the feed's signals through this window's event loop, so each
    // entry is handled on the window's own thread.
    m_added = connect(feed, &logFeed::entryAdded, this, &textWindow::appendEntry, Qt::QueuedConnection);
    m_cleared = connect(feed, &logFeed::cleared, this, &textWindow::clearText, Qt::QueuedConnection);
    m_isListening = true;
}

void textWindow::displayText(const QString &text)
{
    m_text->setShownText(text);
    // The cursor is moved to the end so the view starts at the newest text.
    m_text->moveCursor(QTextCursor::End);
}

void textWindow::appendEntry(const QString &entry)
{
    m_pending.append(entry);
    // Only the first entry of a batch starts the timer.
    if (!m_appendTimer->isActive())
        m_appendTimer->start();
}

void textWindow::appendPending()
{
    if (m_pending.isEmpty())
        return;
    // Appended at the end through a cursor of its own: the user's selection
    // and the rest of the text stay as they are.
    QScrollBar *bar = m_text->verticalScrollBar();
    // The view follows the tail only when the user was already scrolled to the bottom; otherwise
    // it stays where the user left it.
    const bool following = bar->value() == bar->maximum();
    QTextCursor end(m_text->document());
    end.movePosition(QTextCursor::End);
    // The leading newline starts each batch on a new line: entries "a" and "b" arriving after "x"
    // give "x\na\nb".
    native::insertShown(end, u'\n' + m_pending.join(u'\n'));
    m_pending.clear();
    if (following)
        bar->setValue(bar->maximum());
}

void textWindow::clearText()
{
    // Pending entries are dropped together with the text, so nothing logged before the clear
    // appears after it.
    m_pending.clear();
    m_appendTimer->stop();
    m_text->clear();
}

void textWindow::closeEvent(QCloseEvent *event)
{
    // While the program is quitting, the animation is skipped and the window closes at once.
    const bool quitting = AppServices::current() && AppServices::current()->isQuitting();
    if (!quitting && m_closeAnimation->shouldAnimate()) {
        m_closeAnimation->animate();
        // The close is ignored while the animation runs. Event_Close is not reached on this path.
        event->ignore();
        return;
    }
    Event_Close();
    QMainWindow::closeEvent(event);
}

void textWindow::Event_Close()
{
    if (m_isListening) {
        disconnect(m_added);
        disconnect(m_cleared);
        m_isListening = false;
    }
}

textWindow *textWindow::displayInfoWindow(QPointer<textWindow> &slot, const pcore::BytePath &path)
{
    if (!slot) {
        slot = new textWindow;
        // A new information window starts at its minimum width of 600, keeping the height set in
        // the constructor.
        slot->resize(slot->minimumWidth(), slot->height());
        TAV2020::showWhenReady(slot);
    }
    // The title and report are refreshed every time, whether the window is new or already existed.
    refreshInfoWindow(*slot, path);
    slot->show();
    slot->raise();
    slot->activateWindow();
    return slot;
}

void textWindow::refreshInfoWindow(textWindow &window, const pcore::BytePath &path)
{
    window.setWindowTitle(native::windowTitleText(inspection::itemDisplayName(path)) + QStringLiteral(" -- Permissions"));
    window.displayText(itemReport::collectInfo(path));
}
