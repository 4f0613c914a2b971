// Whether the display shows a window's opacity: a compositing X server
// (some program owns the screen's _NET_WM_CM_S<n> selection) or Wayland.
// Offscreen and other platforms answer false.
#pragma once

namespace native {

bool displayComposites();

} // namespace native
