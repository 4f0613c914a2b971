#include "supporter/shell_hooks.h"

#include "app_shell/app.h"
#include "supporter/buy_coffee_window.h"
#include "supporter/join_mailing_list_window.h"

#include <QByteArray>
#include <QCoreApplication>

#include <unistd.h>

namespace supporter {

void prepareWebEngine()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The whole program is dark (the shell's appearance step); the web view
    // is told so, so that pages asking for the colour scheme get the dark one.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--force-dark-mode"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --force-dark-mode").trimmed());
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
