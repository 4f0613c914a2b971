// The update engine's private folders: $XDG_CACHE_HOME/<bundle id> (the
// cached description) and its Updates folder (downloaded archives). Each is
// reached from the cache home one name at a time without following a link,
// must belong to this user and be writable by nobody else, and every folder
// above them must be one that only this user or the administrator can change
// (a shared folder with the sticky bit counts when the next one is ours).
// A folder that is not is refused with a sentence that names it and says
// what to do; nothing is made or written then.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/held_folder.h"

#include <QString>

#include <optional>

namespace UpdateFolders {

// The two folders, open, and the paths they were reached by.
struct Opened {
    pcore::UniqueFd cache;   // $XDG_CACHE_HOME/<bundle id>
    pcore::UniqueFd updates; // its Updates folder; only when asked for
    pcore::BytePath cachePath;
    pcore::BytePath updatesPath;
};

// Opens the cache folder and, with withUpdates, its Updates folder, making
// the missing ones (mode 0700). Nothing, with error set, when a folder on
// the way is not private.
// unsafe is set when a folder was refused because others could change it.
std::optional<Opened> open(bool withUpdates, QString &error, bool *unsafe = nullptr);

// Whether the folder the descriptor holds, and every folder above it, can
// be changed only by this user or the administrator; error names the first
// that cannot.
bool chainIsPrivate(int folderFd, QString &error);

// Removes an archive of the update folder whose path is given: the file's
// folder must be that folder as written (never reached through a link); a
// plain file goes to the Trash, a link is removed as a link (never followed);
// anything else stays. False, with error set, when nothing was removed.
bool discardArchive(const QString &file, const QString &updatesFolder, QString &error);

// The sentence for a file that cannot be written in the folder (errno):
// a full disk says so and names the folder.
QString writeFailure(int error, const QString &folder, const QString &file);

} // namespace UpdateFolders
