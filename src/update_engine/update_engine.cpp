// The update window's shared side: the Help menu's item, the single shared
// window, and the launch-time and menu checks run in it.
#include "update_engine/update_engine.h"

#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"

#include <QPointer>

namespace {

QPointer<QVUpdateEngineV9> &sharedWindowRef()
{
    static QPointer<QVUpdateEngineV9> window;
    return window;
}

QPointer<MenuItem> &menuItemRef()
{
    static QPointer<MenuItem> item;
    return item;
}

} // namespace

// ---- Configuration and captions ----

void QVUpdateEngineV9::configureFromSettings()
{
    static const UpdateShared::Configuration configuration(UpdateShared::settingsFromBuild());
}

QVUpdateEngineV9 *QVUpdateEngineV9::sharedUpdateWindow()
{
    QPointer<QVUpdateEngineV9> &window = sharedWindowRef();
    if (!window)
        window = new QVUpdateEngineV9;
    return window;
}

MenuItem *QVUpdateEngineV9::menuitem()
{
    return menuItemRef();
}

void QVUpdateEngineV9::setMenuitem(MenuItem *item)
{
    Q_ASSERT(item);
    if (!item)
        return;
    menuItemRef() = item;
    item->setCaption(kMenuCaptionCheckForUpdates());
    item->setAutoEnabled(false);
    item->managedAction = &QVUpdateEngineV9::menuItemAction;
    item->managedEnable = &QVUpdateEngineV9::menuItemEnable;
}

bool QVUpdateEngineV9::menuItemAction(MenuItem *)
{
    checkNow();
    return true;
}

bool QVUpdateEngineV9::menuItemEnable(MenuItem *)
{
    return true;
}

// ---- Launch-time and menu checks ----

void QVUpdateEngineV9::checkAtLaunch()
{
    const UpdateShared::LaunchCheck launch = UpdateShared::launchCheck();
    if (launch == UpdateShared::LaunchCheck::none)
        return;
    QVUpdateEngineV9 *window = sharedUpdateWindow();
    window->hide();
    if (launch == UpdateShared::LaunchCheck::silent)
        window->check()->setOperationMode(silent);
    window->run();
}

void QVUpdateEngineV9::checkNow()
{
    QVUpdateEngineV9 *window = sharedUpdateWindow();
    // A check the user asks for always reports, also in a window left from
    // the launch-time check.
    window->check()->setOperationMode(interactive);
    window->run();
    TAV2020::showWhenReady(window);
}
