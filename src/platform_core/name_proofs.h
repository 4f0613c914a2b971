// Proofs that a file's count of 1, read through its name in a folder that
// others may rename in, was the count of its one name. A lookup takes no
// lock of the folder, and a rename over a name (or an unlink of it) drops
// the count of the file it takes away before the name leads elsewhere: a
// name read meanwhile still leads to that file, with one name, its other one
// (outside, say). The change holds the folder's lock to the end, and once it
// let go, the entry the file was held through is no longer in the folder
// under the name (the path the kernel gives it ends in " (deleted)"), and
// what watches the folder's names was told. So one wait on the folder's lock
// after the count was read, then either of two things proves the name:
// - no removal or rename over the name was told since before the count was
//   read (the folder's names watched, on a filesystem whose changes all pass
//   through this kernel);
// - the entry the file was held through is still in the folder under the
//   name (its path), where the kernel gives a path and the name does not
//   itself end in " (deleted)".
// Where neither can tell, the name is read again while it is watched, and a
// second wait decides. One wait serves every file of a folder whose count
// was read before it (NameProofs).
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pcore {

// Whether someone other than root may rename or unlink in the folder: it is
// not root's, or its group or others may write it (an ACL entry that lets a
// user write is limited by the group bits). Read before the name is: only
// root can let another in after that. `read` tells whether `folder` holds
// the folder's status.
bool othersMayRename(int folderFd, struct stat &folder, bool &read);

// The proof for one file, at once: `named` is its status read through
// `name` in the folder (`folder` its status), a count of 1 leading to the
// file held as `heldFd`, which was opened through that name. Answers 0 when
// the name is proved its one name, ESTALE when the name changed meanwhile,
// else why nothing could be proved (the folder could not be listed or its
// names watched): an error to report, not a change in the tree.
int proveOneName(int folderFd, const struct stat &folder, const char *name, int heldFd, const struct stat &named);

// The proofs for the files of one folder, taken together with one wait.
// Made before the count of any of them is read, in the thread that reads
// them and proves them; a thread takes one folder's proofs at a time.
class NameProofs {
public:
    // For the files of the folder `folderFd` (a descriptor that stays open
    // until prove()), about `files` of them: for a few, each file's entry
    // is looked at after the wait; for more, the folder's names are watched
    // from now on where that can tell. `known`, when given, is the folder's
    // status read through `folderFd` before now: it serves as well as one
    // read now, since a folder not root's is open to renames by others
    // whatever its mode, and only root can open one of root's to others.
    // `listable`: `folderFd` reads the folder without touching its access
    // time, and serves as its listing.
    NameProofs(int folderFd, std::size_t files, const struct stat *known = nullptr, bool listable = false);
    NameProofs(const NameProofs &) = delete;
    NameProofs &operator=(const NameProofs &) = delete;

    int folderFd() const { return m_folderFd; }
    // The folder's status as read when the proofs began, and whether it was.
    const struct stat &folder() const { return m_folder; }
    bool folderRead() const { return m_folderRead; }
    // Whether others may rename in the folder (othersMayRename): only then
    // is any name to be proved.
    bool othersMayRename() const { return m_othersMayRename; }

    // A file whose count of 1 was read through `name` since the proofs began
    // (its status `named`), held as `heldFd` (open until prove()); answers
    // its number for result().
    std::size_t add(int heldFd, const char *name, const struct stat &named);
    // One wait on the folder, then every file added is proved or not.
    void prove();
    // After prove(): what proveOneName would have answered for the file.
    int result(std::size_t proof) const { return m_pending[proof].result; }

private:
    struct Pending {
        int heldFd;
        std::string name;
        struct stat named;
        int result;
    };
    int m_folderFd;
    bool m_listable;
    struct stat m_folder {};
    bool m_folderRead = false;
    bool m_othersMayRename = false;
    // The watch of the folder's names that began before any count was read
    // (its number in this thread's watches), or 0 when there is none.
    unsigned long m_watch = 0;
    std::vector<Pending> m_pending;
};

} // namespace pcore
