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

// Records the order in which top-level windows were activated.
class ActivationOrder : public QObject {
public:
    ActivationOrder() { qApp->installEventFilter(this); }
    QList<QPointer<QWidget>> order; // most recent first

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow()) {
                order.removeAll(w);
                order.removeAll(nullptr);
                order.prepend(w);
            }
        }
        return false;
    }
};

ActivationOrder &activationOrder()
{
    static ActivationOrder *tracker = new ActivationOrder;
    return *tracker;
}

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
    for (const QPointer<QWidget> &w : std::as_const(activationOrder().order))
        if (w && tops.contains(w.data()))
            result.append(w);
    for (QWidget *w : tops)
        if (!result.contains(w))
            result.append(w);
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
    activationOrder();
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
