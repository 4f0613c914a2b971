// The user's standard folders, after the freedesktop conventions
// ($XDG_DATA_HOME, $XDG_CACHE_HOME and the user-dirs Desktop). Every path is
// in the byte-exact form of native_path.h, so a home folder whose name is not
// UTF-8 is kept byte for byte.
#pragma once

#include <QString>

namespace native {

QString homeFolder();
// Where applications keep their data: $XDG_DATA_HOME, else ~/.local/share.
QString applicationDataFolder();
// Where applications keep caches: $XDG_CACHE_HOME, else ~/.cache.
QString cachesFolder();
// Where applications keep state that outlives a run (logs, reports):
// $XDG_STATE_HOME, else ~/.local/state.
QString stateFolder();
// Where applications keep their settings: $XDG_CONFIG_HOME, else ~/.config.
QString configFolder();
// The user's Desktop folder (it may not exist).
QString desktopFolder();

} // namespace native
