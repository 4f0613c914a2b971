// The desktop's accessibility wish to reduce motion: KDE's animation speed 0
// ($XDG_CONFIG_HOME/kdeglobals, [KDE] AnimationDurationFactor) or GTK's
// animations turned off ($XDG_CONFIG_HOME/gtk-3.0/settings.ini,
// [Settings] gtk-enable-animations). Read anew on every call.
#pragma once

namespace native {

bool accessibilityDisplayShouldReduceMotion();

} // namespace native
