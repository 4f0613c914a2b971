// The application's own folders, each named by the bundle identifier:
// its data folder ($XDG_DATA_HOME/<bundle id>) and its caches folder
// ($XDG_CACHE_HOME/<bundle id>).
#pragma once

#include <QString>

#include <optional>

namespace TAV2020 {

// The application-support folder, made when missing. Found once and then kept
// for the rest of the run, even when it could not be made (the failure goes
// to the system log). Nothing when there is no bundle identifier or data folder.
std::optional<QString> folderAppSupport();

// The caches folder, made with its parents when missing; looked up on every
// call. Nothing, with error set, when there is none or it cannot be made;
// error is left untouched on success.
std::optional<QString> folderCaches(QString &error);

} // namespace TAV2020
