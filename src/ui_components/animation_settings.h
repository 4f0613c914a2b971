// What the animations of the interface components ask of the system: whether
// animations are in use and whether Alt (the option key) is down, each asked
// afresh at every use. Animations are in use unless the desktop asks to
// reduce motion or the user turned them off for this program
// (TAV2020::animationUse). Whether a window's opacity shows at all is asked
// of the display: only a compositor draws a window half transparent. Tests
// replace the answers.
#pragma once

#include <functional>

namespace ui_components {

bool animationInUse();
bool optionKeyDown();
// True on Wayland, and on X11 while a compositing manager holds the screen's
// _NET_WM_CM_S<n> selection; false elsewhere (a plain X server, offscreen).
bool windowOpacityShows();

// Replace the answers; an empty function restores the system's.
void setAnimationInUseQuery(std::function<bool()> query);
void setOptionKeyQuery(std::function<bool()> query);
void setWindowOpacityQuery(std::function<bool()> query);

} // namespace ui_components
