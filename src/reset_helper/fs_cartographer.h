// kthelper's mapper: the walk and its rows. Maps a file or folder tree
// depth-first into the table of RowStore (row_store.h), one row per entry,
// each folder's row before its contents. A mapped folder gets its own row
// (depth -1) before the rows of its contents (depth 0 and down). `folder` is
// the row of the entry's own folder (for a mapped item, the id of its held
// anchor, see MappedFolders) and `name` the entry's name in it;
// MappedFolders::pathOf gives its path. `permissions` is the mode the
// entry is to end with (0755, 0644, 0700, 0600; 02755 for a set-group-ID
// folder, 0640 for a log of group adm, ...: private_values.h, resetModeFor). The walk is the platform core's
// (tree_walk.h), contents in byte order of their names: from open folder
// descriptors, one name at a time, symbolic links never followed; only
// regular files are opened, and their first bytes are read on a few threads
// while the walk goes on (the reader pool, type_readers.h), each reaching the
// file's folder again from the held item (MappedFolders); what memory does
// not hold is asked of the disk a part at a time, one page a file. No file
// is read when no mode is reset, nor one that the tree rules leave alone at
// a mode no reset gives (its kind is its name's:
// MappedFolders::kindByNameOnly). Lines come out in row order. The walk
// stays on the item's filesystem: a mount point inside it is neither mapped
// nor entered, and is named (leftAlone). What platform_core/private_names.h
// keeps private gets private modes (0700, 0600, or Debian's shared mode): a private folder
// and everything inside it, a private file, a file whose first page holds a
// secret, a folder that holds a marker (PG_VERSION, key4.db) with everything
// inside it, and what a private link in the tree leads to (these two once
// the walk is done: private_values.h); a home folder is named too (the
// engine never opens it wider than it was). A folder that vanished after it
// was listed took its contents with it: no error. Folders that changed are
// listed again by remap() (folder_relisting.h); kt_scanner.h turns what the
// mapper says into kthelper's lines.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/reset_commands.h"
#include "platform_core/tree_rules.h"
#include "reset_helper/database.h"
#include "reset_helper/batch_workers.h"
#include "reset_helper/entry_changes.h"
#include "reset_helper/held_files.h"
#include "reset_helper/item_classifier.h"
#include "reset_helper/lent_folders.h"
#include "reset_helper/mapped_folders.h"
#include "reset_helper/private_values.h"
#include "reset_helper/row_store.h"
#include "reset_helper/type_readers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pcore {
struct WalkItem;
}
struct Relisting;

class ZBFSCartographerv6 {
public:
    ZBFSCartographerv6();
    virtual ~ZBFSCartographerv6();
    ZBFSCartographerv6(const ZBFSCartographerv6 &) = delete;
    ZBFSCartographerv6 &operator=(const ZBFSCartographerv6 &) = delete;

    // Maps the item `name` inside the open folder `folderFd`, which the mapper
    // holds from now on (see MappedFolders); `path` is the item's path as its
    // rows show it. Rows and ids add up over calls. Throws std::runtime_error
    // when a row cannot be stored.
    void read(int folderFd, const std::string &name, const pcore::BytePath &path);
    // The same for a path: its folder is opened (as the path names it) first.
    // False when that folder cannot be opened.
    bool read(const pcore::BytePath &path);

    // Lists again each of the mapped folders `due` (ids, ascending) that may
    // have changed since it was recorded (MappedFolders::mayHaveChanged;
    // folder_relisting.h), and maps what is new in it, each new row after
    // the others. Answers the folders listed again. In the last round it
    // maps nothing: a folder that still holds entries never mapped is named
    // in a note (all it held at its last listing was mapped).
    std::vector<std::int64_t> remap(const std::vector<std::int64_t> &due, bool lastRound);

    // What the non-folder held as `heldFd` (named `name`) is now, as a
    // mapping would store it; its content is read through that descriptor
    // (safe on several threads at once). None when the content that decides
    // could not be read.
    std::optional<FileKind> kindNow(int heldFd, const std::string &name);

    // With it, the item read() maps must be this one when the walk examines
    // it: another is refused (an Error) and nothing of it is mapped.
    std::optional<pcore::HeldIdentity> held;
    // False when no mode is reset: no file's first bytes are read, each file
    // keeps the kind its name gives.
    bool readsFirstBytes = true;

    // The id of the next row.
    std::int64_t count = 0;
    // Rows stored so far: an entry gone before its type was read has an id
    // but no row.
    std::int64_t rows() const { return count - m_dropped; }
    // Files whose first bytes could not be read: found, but without a row
    // (no mode is set from a guess).
    std::int64_t unreadFiles() const { return m_unread; }
    // The rows of App Store receipts, in row order: a "_MASReceipt" inside a
    // folder "Contents" (names whole, letter case counting), and all it holds.
    struct Receipt {
        std::int64_t id;
        pcore::BytePath path;
    };
    const std::vector<Receipt> &receipts() const { return m_receipts; }
    Database &database() { return m_rows.database(); }
    const MappedFolders &folders() const { return m_folders; }
    // The folders of the user's own lent read and search to be mapped.
    LentFolders &lentFolders() { return m_lent; }
    // The threads that read files' first bytes, each with a descriptor table
    // of its own, and the files they hold for their changes (in those
    // tables): the engine changes each held file on the worker that holds
    // it. Mapping another item starts new threads (the item's folder is not
    // in the tables of those before), and what they held is let go.
    BatchWorkers &workers() { return *m_workers; }
    HeldFiles &heldFiles() { return *m_held; }

protected:
    // Raised at most once per 120 ticks, when the mapping of a folder ends.
    virtual void updateProgress() {}
    // A finished message about an entry that could not be read.
    virtual void Error(const std::string &message) {}
    // A finished line about a folder left out: a mount point.
    virtual void leftAlone(const std::string &line) {}
    // A finished log line that is no error: a folder still changing when the
    // last round ended.
    virtual void note(const std::string &line) {}
    virtual void startedRead() {}
    virtual void completedRead() {}
    // A private folder or file (or an item inside a private folder) is
    // mapped, its rows with private values, or a home folder, or an entry
    // that the group rule keeps from others; `values` says
    // which modes it keeps.
    virtual void keptPrivate(const pcore::BytePath &path, const std::string &values) {}

private:
    struct TypeRead;
    void visit(const pcore::WalkItem &item);
    void addFile(const pcore::WalkItem &item, std::int64_t depth);
    // Reads the first bytes of the files queued so far and gives their rows
    // their kinds; their lines come out in row order.
    void readTypes();
    TypeReaders &readers();
    void sendReads();
    void collectReads();
    void applyReads(std::vector<TypeRead> &reads);
    void readType(TypeRead &read, FolderReach &reach, HeadReads &heads) const;
    // A pool for the item about to be mapped.
    void renewWorkers();
    bool leftOut(const pcore::WalkItem &item) const;
    bool tooDeep(const pcore::WalkItem &item) const;
    bool refusedAsNotHeld(const pcore::WalkItem &item);
    std::string_view matchedPath(const pcore::WalkItem &item) const;
    bool isHomeData(const pcore::WalkItem &item) const;
    // `mode`: the mode the entry is to end with, when the kind's own is not it.
    std::int64_t addRow(std::string_view name, itemTypeValues kind, std::int64_t depth, std::int64_t folder,
                        bool keptPrivate, std::optional<mode_t> mode = std::nullopt);
    void testProgress();
    void noteReceipt(std::int64_t id, const pcore::BytePath &path);
    void noteMarker(const pcore::WalkItem &item);
    void notePrivateLink(const pcore::WalkItem &item);
    // Gives the private values to what turned out private once its rows were
    // made (FoundPrivate).
    void keepFoundPrivate();
    // Inserts the rows added since the last time, their types read first
    // (every row is in the table once a read or remap returns).
    void storeRows();
    // Maps what is new in a folder whose contents changed since it was
    // mapped (folder_relisting.cpp).
    void relist(Relisting &found, FolderReach &reach, bool lastRound);
    void walkInto(int folderFd, const std::string &name, const pcore::BytePath &path);
    // Maps the entry `name` added to the mapped folder `folder` (open as
    // `folderFd`, shown as `folderPath`, its row at `depth`) as the walk
    // would have met it there.
    void walkAdded(int folderFd, const std::string &name, std::int64_t folder, const pcore::BytePath &folderPath,
                   bool keptPrivate, dev_t device, std::int64_t depth);

    RowStore m_rows;
    MappedFolders m_folders;
    LentFolders m_lent;
    // Files whose rows wait for their first bytes, in row order.
    std::vector<TypeRead> m_reads;
    // Files sent to the readers at once: the first rounds are short, so the
    // readers start soon; then longer, so the walk runs further ahead before
    // it waits for the reads it sent. Readers done before the walk has a
    // round for them get what it has, at least a part's worth: little is left
    // to read once the walk ends.
    static constexpr std::size_t firstRound = 256, longestRound = 4096, soonestRound = 128;
    std::size_t m_round = firstRound;
    std::vector<TypeRead> m_inFlight;         // being read while the walk goes on
    bool m_reading = false;
    std::unique_ptr<BatchWorkers> m_workers;
    std::unique_ptr<HeldFiles> m_held;
    std::unique_ptr<TypeReaders> m_readers;   // while a read or remap runs
    std::int64_t m_dropped = 0;
    std::int64_t m_unread = 0;
    FoundPrivate m_foundPrivate;   // met in the walk, given their values when it ends
    dev_t m_device = 0;   // the mapped item's filesystem
    std::optional<pcore::TreeGuard> m_guard;   // the tree rules of the item being mapped
    double lastUpdateItem = 0;
    bool m_keepPrivate = false;   // the walk is inside a private folder
    pcore::BytePath m_operandPath;    // the real path of the item being mapped
    std::vector<std::int64_t> m_folderRows;   // the row of each folder being walked, its anchor first
    std::vector<bool> m_outerPrivate;         // m_keepPrivate outside each of those folders
    bool m_inReceipt = false;                 // the walk is inside a receipt folder
    std::vector<bool> m_outerReceipt;         // m_inReceipt outside each of those folders
    std::vector<Receipt> m_receipts;
    std::int64_t m_depthBelow = 0;            // the depth of the folder that holds what is mapped, plus 1
    bool m_notHeld = false;                   // read()'s item is not the held one
};
