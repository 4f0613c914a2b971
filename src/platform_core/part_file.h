// A file written into a held folder under a part name ("<name>.part"), then
// given its final name; and a file moved (or copied and checked) to another
// place the same way. The part file is created never through a link (an old
// part file is replaced, nothing else), and written, read back and checked
// only through the descriptor it was created with. It counts as named only
// when the final name then leads to this very file: in a folder others may
// change, whatever took the name's place meanwhile is removed, so nothing
// unchecked stays under it.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/held_folder.h"

#include <functional>
#include <memory>
#include <string>

namespace pcore {

class PartFile {
public:
    enum class Fault {
        none,
        cannotCreate,     // the folder or the part file (error; EISDIR: no name to give)
        inTheWay,         // something other than a file holds the part name
        cannotRemoveOld,  // an old part file could not go (error)
        finalIsFolder,    // the final name is a folder's
        cannotRename,     // (error)
        changedMeanwhile, // the final name led to another file once given
    };

    // Creates "<name>.part" in the held folder (its descriptor is
    // duplicated). Nothing, with fault and error set, when it cannot.
    static std::unique_ptr<PartFile> createIn(int folderFd, const std::string &name, Fault &fault, int &error);
    // Closes the file; removes nothing (see discard).
    ~PartFile() = default;
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // The file, open for reading and writing.
    int descriptor() const { return m_file.get(); }

    // Puts the contents on disk; answers 0 or the error number.
    int sync();
    // Writes everything `source` reads from where it stands, and puts it on
    // disk; answers 0 or the error number.
    int writeFrom(int source);
    // Renames the part file to the final name (replacing a file there) and
    // checks that the name then leads here. On a fault nothing of this file,
    // nor whatever took the final name, is left under either name.
    Fault giveFinalName(int &error);
    // Removes the part name while it leads to this file; once named, the
    // final name likewise (nothing else is ever removed).
    void discard();

private:
    PartFile() = default;
    bool nameLeadsHere(const std::string &name) const;

    UniqueFd m_folder;
    UniqueFd m_file;
    std::string m_name;
    std::string m_part;
    bool m_named = false;
};

// The outcome of moveFile.
struct FileMove {
    enum class Fault {
        none,
        sourceNotThere,   // no plain file at the source
        cannotHoldTarget, // the target's folder cannot be opened (error)
        checkRefused,     // the caller's check answered false
        cannotRename,     // (error)
        changedMeanwhile, // the target name led to another file once given
        cannotCopy,       // across file systems: the copy could not be written (error)
        partFault,        // across file systems: the copy's part file (part, error)
        sourceKept,       // copied, but the source could not be removed
    };
    Fault fault = Fault::none;
    PartFile::Fault part = PartFile::Fault::none;
    int error = 0;
    bool moved() const { return fault == Fault::none; }
};

// Moves the plain file at `from` (never through a final link) to `to`,
// replacing a file there: renamed within a file system, else copied beside
// the target through a part file, which takes the target's name, and the
// source removed while its name still leads to the file copied. `check`,
// when given, reads the file (or its copy) through its descriptor before it
// takes the target's name. Unless the move is done, the file stays where it
// was.
using FileCheck = std::function<bool(int fd)>;
FileMove moveFile(const BytePath &from, const BytePath &to, const FileCheck &check = {});

} // namespace pcore
