#include "app_shell/window_utilities.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace TAV2020 {

namespace {

// Keeps the order of the top-level windows: the most recently activated
// first, then those never activated in the order they were created. Watches
// every event from the moment the application object exists.
class WindowOrder : public QObject {
public:
    explicit WindowOrder(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }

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
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Create: // sent while the widget is constructed
        case QEvent::Polish: // a widget that became a window later
        case QEvent::Show:
            if (w->isWindow())
                noteCreated(w);
            break;
        case QEvent::WindowActivate:
            if (w->isWindow()) {
                noteCreated(w);
                activated.removeAll(w);
                activated.removeAll(nullptr);
                activated.prepend(w);
            }
            break;
        default:
            break;
        }
        return false;
    }
};

QPointer<WindowOrder> windowOrderTracker;

WindowOrder *windowOrder()
{
    if (!windowOrderTracker && qApp)
        windowOrderTracker = new WindowOrder(qApp);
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

void toggleFullScreen(QWidget *window)
{
    const auto behaviour = window->property("collectionBehavior").toULongLong();
    if ((behaviour & kCollectionBehaviorFullScreenNone) == kCollectionBehaviorFullScreenNone)
        return;
    window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
}

void showWhenReady(QWidget *window)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    const bool hasChild = std::any_of(tops.cbegin(), tops.cend(), [window](QWidget *w) {
        return w != window && w->isVisible() && w->parentWidget() == window;
    });
    if (hasChild)
        return;
    window->hide();
    QPointer<QWidget> w(window);
    QTimer::singleShot(1, window, [w] {
        if (w)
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
    // Qt measures from the top, so keeping the top-left corner keeps the top edge.
    auto *animation = new QPropertyAnimation(window, "geometry", window);
    animation->setDuration(200);
    animation->setStartValue(window->geometry());
    animation->setEndValue(content);
    animation->setObjectName(name);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace TAV2020
