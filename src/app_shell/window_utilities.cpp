#include "app_shell/window_utilities.h"

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace TAV2020 {

namespace {

// Keeps the order of the top-level windows: the most recently activated
// first, then those never activated in the order they were created. Watches
// every event from the moment the application object exists.
class WindowOrder : public QObject {
public:
    explicit WindowOrder(QApplication *app) : QObject(app) { app->installEventFilter(this); }

    QList<QPointer<QWidget>> activated; // most recent first
    QList<QPointer<QWidget>> created;   // oldest first

    void noteCreated(QWidget *w)
    {
        for (const QPointer<QWidget> &known : std::as_const(created))
            if (known == w)
                return;
        created.removeAll(nullptr);
        created.append(w);
    }

protected:
    // Every event of every object passes here, also those of objects being
    // built or torn down and of classes compiled without type information
    // (some of Qt's own): the object is asked nothing unless the event is
    // one of the few a window's order depends on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool created = type == QEvent::Create // sent while the widget is constructed
                             || type == QEvent::Polish // a widget that became a window later
                             || type == QEvent::Show;
        if ((!created && type != QEvent::WindowActivate) || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow())
            return false;
        noteCreated(w);
        if (type == QEvent::WindowActivate) {
            activated.removeAll(w);
            activated.removeAll(nullptr);
            activated.prepend(w);
        }
        return false;
    }
};

QPointer<WindowOrder> windowOrderTracker;

WindowOrder *windowOrder()
{
    // Only an application of widgets has windows to order.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()); app && !windowOrderTracker)
        windowOrderTracker = new WindowOrder(app);
    return windowOrderTracker;
}

// The order has to be watched before the first window exists.
void startWatchingWindowOrder()
{
    windowOrder();
}
Q_COREAPP_STARTUP_FUNCTION(startWatchingWindowOrder)

int tabbingAnswer = 0; // 0 not asked, 1 no, 2 yes

bool systemOffersTabbing()
{
    return false; // no desktop here merges windows into tabs on request
}

bool canResize(const QWidget *window)
{
    if (window->minimumSize() == window->maximumSize())
        return false;
    const QLayout *layout = window->layout();
    return !layout || layout->sizeConstraint() != QLayout::SetFixedSize;
}

// The frame around the window's content. Before the window manager has framed
// a window it is not known yet: then a title bar and thin borders.
QMargins frameMarginsOf(const QWidget *window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (const QWindow *handle = window->windowHandle()) {
        const QMargins known = handle->frameMargins();
        if (!known.isNull())
            return known;
    }
    constexpr int border = 4;
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return {border, title + 2 * border, border, border};
}

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame moved into the area, after shrinking it to the area's size where
// allowed. The top-left corner wins when the frame is larger than the area.
QRect frameWithin(QRect frame, const QRect &area, bool shrink)
{
    if (shrink)
        frame.setSize(frame.size().boundedTo(area.size()));
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame;
}

// Content geometry (as QWidget::geometry gives it) fitted inside the area.
QRect contentWithin(const QWidget *window, const QRect &content)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return content;
    const QMargins m = frameMarginsOf(window);
    const QRect frame = frameWithin(content.marginsAdded(m), area, canResize(window));
    return frame.marginsRemoved(m);
}

// A scroll area as large as its content, and as small as the screen asks.
class ContentScroller : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return widget() ? widget()->size() : QScrollArea::sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint().boundedTo(QSize(160, 120)); }
};

constexpr const char *kScrollsContent = "scrollsContent";

} // namespace

QList<QWidget *> windowsFrontToBack()
{
    QList<QWidget *> result;
    const QWidgetList tops = QApplication::topLevelWidgets();
    WindowOrder *order = windowOrder();
    if (order) {
        for (const QPointer<QWidget> &w : std::as_const(order->activated))
            if (w && tops.contains(w.data()) && !result.contains(w.data()))
                result.append(w);
        for (const QPointer<QWidget> &w : std::as_const(order->created))
            if (w && tops.contains(w.data()) && !result.contains(w.data()))
                result.append(w);
    }
    for (QWidget *w : tops) // not seen yet: made before the order was watched
        if (!result.contains(w))
            result.append(w);
    return result;
}

QList<QWidget *> windowsInOpeningOrder()
{
    QList<QWidget *> result;
    const QWidgetList tops = QApplication::topLevelWidgets();
    if (WindowOrder *order = windowOrder())
        for (const QPointer<QWidget> &w : std::as_const(order->created))
            if (w && tops.contains(w.data()) && !result.contains(w.data()))
                result.append(w);
    for (QWidget *w : tops)
        if (!result.contains(w))
            result.append(w);
    return result;
}

QList<QWidget *> openWindowsFrontToBack()
{
    QList<QWidget *> result;
    for (QWidget *w : windowsFrontToBack()) {
        if (!w->isVisible())
            continue;
        switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
            continue;
        default:
            result.append(w);
        }
    }
    return result;
}

bool isDocumentWindow(const QWidget *window)
{
    if (!window || !window->isWindow())
        return false;
    return window->windowType() == Qt::Window;
}

QWidget *firstDocumentWindow()
{
    const QList<QWidget *> windows = windowsFrontToBack();
    for (QWidget *w : windows)
        if (w->isVisible() && isDocumentWindow(w))
            return w;
    return nullptr;
}

bool isFullScreen(const QWidget *window)
{
    return window->windowState() & Qt::WindowFullScreen;
}

bool staysOutOfFullScreen(const QWidget *window)
{
    const auto behaviour = window->property("collectionBehavior").toULongLong();
    if ((behaviour & kCollectionBehaviorFullScreenNone) == kCollectionBehaviorFullScreenNone)
        return true;
    return window->property(kScrollsContent).toBool() || !canResize(window);
}

QScrollArea *scrollingContent(QWidget *window, QWidget *content)
{
    auto *scroller = new ContentScroller(window);
    scroller->setObjectName(QStringLiteral("contentScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls, and brings each into view.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(false);
    scroller->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setWidget(content);
    // The window's own background shows through, as it did without the scroll area.
    content->setAutoFillBackground(false);
    scroller->setMaximumSize(content->size());
    window->setProperty(kScrollsContent, true);
    return scroller;
}

void bringBack(QWidget *window)
{
    if (window->isMinimized() || (window->windowHandle() && window->windowHandle()->visibility() == QWindow::Minimized))
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void toggleFullScreen(QWidget *window)
{
    if (!isFullScreen(window) && staysOutOfFullScreen(window))
        return;
    window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
}

void fitOnScreen(QWidget *window)
{
    if (QLayout *layout = window->layout())
        layout->activate(); // a window that takes its content's size has it now
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return;
    const QMargins m = frameMarginsOf(window);
    if (canResize(window)) {
        const QSize room = area.size().shrunkBy(m);
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    }
    // pos() is where the frame starts, also before the window is framed.
    const QRect content(window->pos() + QPoint(m.left(), m.top()), window->size());
    const QRect fitted = contentWithin(window, content);
    if (fitted.size() != window->size())
        window->resize(fitted.size());
    if (fitted.topLeft() != content.topLeft())
        window->move(fitted.topLeft() - QPoint(m.left(), m.top()));
}

void showWhenReady(QWidget *window)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    const bool hasChild = std::any_of(tops.cbegin(), tops.cend(), [window](QWidget *w) {
        return w != window && w->isVisible() && w->parentWidget() == window;
    });
    if (hasChild)
        return;
    fitOnScreen(window);
    window->hide();
    QPointer<QWidget> w(window);
    QTimer::singleShot(1, window, [w] {
        if (!w)
            return;
        fitOnScreen(w);
        w->show();
    });
}

QString representedFolderitem(const QWidget *window)
{
    return window->windowFilePath();
}

bool supportsTabbing()
{
    if (tabbingAnswer == 0)
        tabbingAnswer = systemOffersTabbing() ? 2 : 1;
    return tabbingAnswer == 2;
}

void smoothResize(QWidget *window, double width, double height, bool display)
{
    Q_UNUSED(display);
    // A request during a running resize builds on that resize's goal, so both
    // hold at the end; the running animation gives way to the new one.
    const QString name = QStringLiteral("smoothResize");
    QRect content = window->geometry();
    for (QPropertyAnimation *running : window->findChildren<QPropertyAnimation *>(name, Qt::FindDirectChildrenOnly)) {
        if (running->state() != QAbstractAnimation::Running)
            continue;
        content = running->endValue().toRect();
        running->stop();
    }
    if (width > 0)
        content.setWidth(int(width));
    if (height > 0)
        content.setHeight(int(height));
    content = contentWithin(window, content);
    // Qt measures from the top, so keeping the top-left corner keeps the top edge.
    auto *animation = new QPropertyAnimation(window, "geometry", window);
    animation->setDuration(200);
    animation->setStartValue(window->geometry());
    animation->setEndValue(content);
    animation->setObjectName(name);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace TAV2020
