#include "supporter/shell_hooks.h"

#include "app_shell/app.h"
#include "supporter/buy_coffee_window.h"
#include "supporter/join_mailing_list_window.h"

#include <QCoreApplication>

#include <unistd.h>

namespace supporter {

void prepareWebEngine()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web view shares its graphics contexts with the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void mailingListLaunchStep()
{
    joinMailingListWindow::showOnLaunchNumber = 3;
    if (joinMailingListWindow::shouldShow())
        joinMailingListWindow::instance()->Show();
}

void installShellHooks(App &app)
{
    App::SupporterHooks hooks;
    hooks.donationBought = [] { return buyCoffeeWindow::bought(); };
    hooks.showDonation = [] { buyCoffeeWindow::showModal(buyCoffeeWindow::kShellTint); };
    hooks.showMailingList = [] {
        joinMailingListWindow *window = joinMailingListWindow::instance();
        window->setDontAskAgainVisible(false);
        window->Show();
    };
    app.setSupporterHooks(std::move(hooks));
    app.setStartupHook(App::StartupHook::mailingList, [] { mailingListLaunchStep(); });
}

} // namespace supporter
