// A main window for tests: clean defaults, no animations, a driven Option key
// and clock; window opacity shows as the display decides (offscreen: never).
#pragma once

#include "app_shell/scratch_config.h"
#include "native/native_path.h"
#include "reset_workflow/main_window.h"
#include "ui_components/animation_settings.h"

#include <QEvent>
#include <QObject>

#include <memory>

// An item's path as the window takes it, from the text a test names it by.
inline pcore::BytePath itemPath(const QString &path)
{
    return native::bytePath(path);
}

inline QList<pcore::BytePath> itemPaths(const QStringList &paths)
{
    QList<pcore::BytePath> result;
    for (const QString &path : paths)
        result << itemPath(path);
    return result;
}

struct WindowFixture {
    std::unique_ptr<mainWindow> window;
    bool option = false;
    double now = 0;
    WindowFixture()
    {
        // Every test starts from the program's defaults: no stored options or item.
        tmtest::freshDefaults();
        ui_components::setOptionKeyQuery([this] { return option; });
        ui_components::setAnimationInUseQuery([] { return false; });
        ui_components::setWindowOpacityQuery({});
        window = std::make_unique<mainWindow>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setTickProvider([this] { return now; });
    }
    ~WindowFixture()
    {
        window.reset();
        ui_components::setOptionKeyQuery({});
        ui_components::setAnimationInUseQuery({});
        ui_components::setWindowOpacityQuery({});
    }
    mainWindow &w() { return *window; }
};


// Counts the times a window is raised or activated while it lives.
struct BroughtForward : QObject {
    int raised = 0;
    int activated = 0;
    explicit BroughtForward(QObject *window) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++raised;
        else if (event->type() == QEvent::WindowActivate)
            ++activated;
        return false;
    }
};
