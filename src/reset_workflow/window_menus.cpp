/*
 * Registers the window's menu commands with the shared menu bar, each keyed by its command name.
 * An enable pass then decides which commands are available for this window. All handlers share one
 * copy of the window's callbacks, and they ask those callbacks for the item, the busy state and
 * the log whenever they run.
 */
#include "reset_workflow/window_menus.h"

#include "native/native_path.h"

#include "app_shell/app_info.h"
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/vendor_mail.h"
#include "utilities/reveal_gui.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

void windowMenus::registerFor(QWidget *window, windowCommands commands)
{
    // A shared pointer to const lets every handler hold the same callbacks for as long as any
    // handler stays registered.
    const auto c = std::make_shared<const windowCommands>(std::move(commands));
    defaultMenuBar &bar = defaultMenuBar::instance();
    bar.registerHandler(window, QStringLiteral("FileClose"), [c] {
        c->close();
        return true;
    });
    bar.registerHandler(window, QStringLiteral("FileGetInfo"), [c] {
        c->getInfo();
        return true;
    });
    bar.registerHandler(window, QStringLiteral("FileShowInFinder"), [c] {
        showInFinder(c->file());
        return true;
    });
    bar.registerHandler(window, QStringLiteral("FileDumpDatabase"), [] { return false; });
    bar.registerHandler(window, QStringLiteral("EditClear"), [c] {
        c->clear();
        return true;
    });
    bar.registerHandler(window, QStringLiteral("ViewLog"), [c] {
        c->viewLog();
        return true;
    });
    bar.registerHandler(window, QStringLiteral("ViewRefrresh"), [c] {
        // The item stays as it was while a run goes on.
        if (c->busy())
            return true;
        // A present path refreshes the window. An empty path with a chosen item shows it as gone,
        // and with no item nothing happens.
        const pcore::BytePath item = c->file();
        if (!item.empty())
            c->refresh(item);
        else if (c->hasItem())
            c->showGone();
        return true;
    });
    bar.setEnablePass(window, [c](MenuEnabler &enabler) {
        // An item that has gone since it was chosen can still be refreshed
        // (and shown as gone) or cleared.
        if (!c->hasItem())
            return;
        if (!c->busy()) {
            enabler.enable(QStringLiteral("EditClear"));
            enabler.enable(QStringLiteral("ViewRefrresh"));
        }
        if (c->file().empty())
            return;
        enabler.enable(QStringLiteral("FileGetInfo"));
        enabler.enable(QStringLiteral("FileShowInFinder"));
    });

    bar.registerHandler(window, QStringLiteral("HelpContactpublisher"), [c] {
        // The log is read when the command runs, not when it is registered.
        contactPublisher(c->log());
        return true;
    });
}

void windowMenus::showInFinder(const pcore::BytePath &item)
{
    // Told as the help is when no browser takes it.
    TAV2020::showInFinder(item.empty() ? std::nullopt : std::optional<QString>(native::pathFromBytes(item)),
                          [](const QString &name, const QString &folder) {
                              // The name and folder come from the reveal helper and are put into
                              // the message unchanged.
                              TAV2020::managedMenuServices().tell(
                                  QStringLiteral("The file manager could not be opened"),
                                  QStringLiteral("No file manager could be opened to show \"") + name +
                                      QStringLiteral("\". It is in the folder ") + folder + QLatin1Char('.'));
                          });
}

void windowMenus::contactPublisher(const QStringList &log)
{
    // The subject is the localized app name plus " Feedback", and the body is the log joined by
    // newlines: {"a", "b"} gives "a\nb".
    TAV2020::createEmailToVendor(TAV2020::infoLocalizedAppName() + QStringLiteral(" Feedback"),
                                 log.join(QLatin1Char('\n')), TAV2020::infoPublisherSupportEmail());
}
