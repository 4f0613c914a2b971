// Folders of this user's own, reached from a held folder one name at a time
// and never through a symbolic link, and the folders above one that is held.
// Nothing here judges: each call says what it found (a link, something not
// a folder, the status read from the descriptor) and the caller decides
// what is safe enough and how to say so.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/held_folder.h"

#include <functional>
#include <string>
#include <sys/stat.h>

namespace pcore {

// A folder opened by openOwnFolder.
struct OwnFolder {
    enum class Fault {
        none,
        cannotMake, // it was missing and could not be made (error)
        isLink,     // a symbolic link stands under the name
        notFolder,  // something other than a folder stands under the name
        cannotOpen, // (error)
    };
    UniqueFd fd;       // valid when opened (O_RDONLY | O_DIRECTORY)
    struct stat st {}; // its status, read from fd
    Fault fault = Fault::none;
    int error = 0;
};

// Opens the folder `name` inside the held folder, making it (mode 0700) when
// it is missing; never through a link.
OwnFolder openOwnFolder(int parentFd, const std::string &name);

// Opens the folder at the path for reading (the links on its way and at its
// end followed, as for a folder the user named); -1 with `error` set.
UniqueFd openFolder(const BytePath &path, int &error);

// Walks the folders from "/" down to the one `folderFd` holds now, each
// reached from the one above by name without following a link, and hands
// each one's path and status to `visit` (top first), which answers false to
// stop. `at` is the path of the folder the walk stopped at.
enum class FolderChain {
    done,       // every folder visited
    stopped,    // visit answered false at `at`
    removed,    // the held folder has no path now
    cannotOpen, // the folder `at` could not be opened (error)
};
FolderChain walkFoldersAbove(int folderFd, const std::function<bool(const BytePath &path, const struct stat &st)> &visit,
                             BytePath &at, int &error);

// Whether this process may make and remove entries in the held folder (its
// effective ids; a read-only disk says EROFS): 0 or the error number.
int canWriteIn(int folderFd);

} // namespace pcore
