// A main window for tests: no animations, a driven Option key and clock.
#pragma once

#include "reset_workflow/main_window.h"
#include "ui_components/animation_settings.h"

#include <memory>

struct WindowFixture {
    std::unique_ptr<mainWindow> window;
    bool option = false;
    double now = 0;
    WindowFixture()
    {
        ui_components::setOptionKeyQuery([this] { return option; });
        ui_components::setAnimationInUseQuery([] { return false; });
        window = std::make_unique<mainWindow>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setTickProvider([this] { return now; });
    }
    ~WindowFixture()
    {
        window.reset();
        ui_components::setOptionKeyQuery({});
        ui_components::setAnimationInUseQuery({});
    }
    mainWindow &w() { return *window; }
};

