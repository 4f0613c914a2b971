// Resets the entries of the table "files": the mode of each row and the
// clearing of its user attributes, per mode (those that give others nothing
// when there are any, each on its own, then 0755, 0644 and the rest
// together, so that a folder's rows of all of them are changed in one run,
// their lines still told value by value; a row's mode is the whole mode the
// mapper worked out, set-group-ID bit included), all in this process. The
// lines of a value come in pages of at most 1000 rows; its rows are changed a
// few pages at a time. Each row
// is reached again from the held folder of its mapped item, one folder name at
// a time and never through a link (MappedFolders); an entry that is no longer
// what was mapped is left alone. A page with failures writes, after the
// caption of each change, one line saying so and one error line per failed
// path, with its whole path. A home folder is never opened wider than it was,
// and a system secret that Debian shares with a system group keeps Debian's
// mode where its group is that group (platform_core/private_names.h). Links
// never get a mode. An entry whose folder vanished since it was mapped (or
// was replaced: what stands there now is mapped when the folders are listed
// again) is no failure; the mapped item replaced is.
// The tree rules of the platform core hold: a mount point, a device and a
// non-folder with more than one name (its link count read from the held
// entry at the change) are left alone, each named in a "Left alone:" line
// (not an error; but a run that leaves one at another mode than the reset
// gives ends with an error line that counts them). An inode given a private mode (0700, 0600) keeps it
// through any other name or row of the run. The rows of a large
// batch are changed on a few threads, each from a reach of its own; the lines
// come out as if one thread had changed them in row order. A folder's files
// are changed on the worker that holds most of them (HeldFiles); a file held
// there is changed through that descriptor, once one status read through its
// name shows that the name still leads to it (pcore::TreeGuard::checkHeld);
// one whose name leads elsewhere by then, or held by another worker, is
// reached by its name as any other row.
#pragma once

#include "reset_helper/database.h"
#include "reset_helper/held_files.h"
#include "reset_helper/lent_folders.h"
#include "reset_helper/mapped_folders.h"

#include "reset_helper/item_classifier.h"

#include "platform_core/byte_path.h"
#include "platform_core/tree_rules.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kthelper {
class App;
}
class BatchWorkers;
class SpentDescriptors;

class resetEnginev2021r5 {
public:
    enum class exitStatusValues : std::int64_t { inProgress = 0, succeeded = 1, failed = 2, cancelled = 3 };

    explicit resetEnginev2021r5(kthelper::App &app);

    Database *database = nullptr;   // shared with the mapper, not owned
    const MappedFolders *folders = nullptr;   // the mapper's, not owned
    // The folders the mapper lent their owner (the mapper's, not owned): one
    // given its mode here keeps it.
    LentFolders *lentFolders = nullptr;
    // Only rows from this id on are reset (the rows mapped again after a run).
    std::int64_t firstRow = 0;
    // The mapper's workers and the files they hold (not owned): a held file
    // is changed on its worker. Without workers the engine starts its own,
    // and nothing is held.
    BatchWorkers *workers = nullptr;
    HeldFiles *heldFiles = nullptr;
    // What the non-folder entry held as `heldFd` (named `name`) is now, as
    // the mapper would classify it (a private key is kept private); for an
    // entry replaced since it was mapped; none when its first bytes could
    // not be read (it is then left as it is). Called from several threads
    // at once.
    std::function<std::optional<FileKind>(int heldFd, const std::string &name)> classifyNow;
    // The mapped item itself was checked against a held one: replaced since,
    // it is left alone rather than changed as what it is now.
    bool operandHeld = false;
    bool resetPermissions = false;
    bool clearXattrs = false;
    // Set from the option flags; the engine does not act on them.
    bool resetOwner = false;
    bool resetGroup = false;
    bool clearACLs = false;
    bool clearQuarantine = false;

    // The item being reset; setting it also sets the parent path.
    void setMainItem(const pcore::BytePath &path);
    // The main item's folder (the error texts keep whole paths).
    const pcore::BytePath &parentPath() const { return mparentPath; }

    exitStatusValues exitStatus = exitStatusValues::inProgress;

    void run();

    static constexpr int maxBatchRows = 1000;
    // Rows changed in one round on the workers: several pages, so that
    // each worker has files of its own in it.
    static constexpr int roundRows = 8 * maxBatchRows;

private:
    enum class Change { permissions, attributes };
    struct Command {
        const char *caption;
        Change change;
    };
    struct Row {
        std::int64_t id;
        std::string name;   // in its folder
        itemTypeValues kind;
        std::int64_t folder;
        mode_t value;            // the mode it gets
        std::int64_t page = 0;   // among the pages of its value's lines
    };
    struct Failure {
        const Row *row;
        int error;
        std::string reason;
        std::optional<mode_t> wanted;   // the mode it was to get, when not the group's
    };
    // A row the tree rules left alone; its line is made when it is written.
    struct LeftAloneRow {
        const Row *row;
        pcore::LeftAlone why;
        nlink_t names;
    };
    // What changing some rows gave: each command's failures, the rows left
    // alone, and how many of those are not at the mode the reset gives.
    struct Outcome {
        std::vector<std::vector<Failure>> failures;
        std::vector<LeftAloneRow> leftAlone;
        long atOtherMode = 0;
    };
    using Reaches = std::vector<std::unique_ptr<FolderReach>>;

    // The rules of the tree; the reset is for the user running the helper,
    // on the filesystem `device`.
    pcore::TreeGuard treeGuard(dev_t device) const;
    // `value` is the mode the row would get; `now` was read from the entry
    // held as `heldFd` in `folderFd`, whose name is then checked
    // (pcore::TreeGuard::checkNames), unless `checked` says what the read of
    // `now` found of its names already.
    bool keepsTreeRules(const Row &row, int folderFd, int heldFd, const pcore::Examined &now, mode_t value,
                        const MappedFolders &mapped, Outcome &out, const pcore::NameCheck *checked);
    // Whether the mapped item that holds the folder `folder` is another now
    // (ESTALE): not merely a folder inside it gone or replaced.
    static bool itemReplaced(std::int64_t folder, const MappedFolders &mapped, FolderReach &reach);
    // Whether the inode may get `value`: one given a private value keeps it.
    bool keepsPrivate(mode_t value, const struct stat &now);
    using ValueCounts = std::map<mode_t, std::int64_t>;
    // The rows of each value from firstRow on; nothing when the query fails.
    std::optional<ValueCounts> countRows();
    // The values in the order they are reset: those that give others
    // nothing first.
    static std::vector<mode_t> valuesInTurn(const std::optional<ValueCounts> &counts);
    // Resets the rows of the values together, in id order, so that each
    // folder's rows of every value are changed in one run; the lines come
    // out as if each value were reset on its own, in turn.
    void resetValues(const std::vector<mode_t> &values, const ValueCounts &counts,
                     const std::vector<Command> &commands, const MappedFolders &mapped, BatchWorkers &workers,
                     Reaches &reaches);
    // The values of a run in turn, with the lines each holds until its turn.
    struct ValueTurns;
    // Prints the lines of the values in turn: a value's count as its turn
    // comes, a page's caption as its rows are about to change, its other
    // lines once all of them are changed (`ended`: all are), the next value
    // once all the pages of this one are out.
    void tellTurns(ValueTurns &turns, const std::vector<Command> &commands, const MappedFolders &mapped, bool ended);
    // Changes a batch, in parts on threads of their own when it is large;
    // this thread runs `meanwhile` once the others have begun, then joins them.
    Outcome changeRows(const std::vector<Row> &rows, const std::vector<Command> &commands,
                       const MappedFolders &mapped, BatchWorkers &workers, Reaches &reaches,
                       const std::function<void()> &meanwhile);
    // A row taken in hand for its change: reached from its folder (the
    // reach's descriptor), held (`entryFd`, which the change gives to the
    // spent descriptors) and examined, and, where the tree rules look at
    // them, its names checked, the proof of its one name perhaps still to be
    // taken.
    struct RowInHand {
        const Row *row;
        int folderFd;
        int entryFd;
        pcore::Examined seen;
        std::optional<pcore::NameCheck> names;
        bool listable;   // a folder's entryFd reads it (FolderReach::adopt)
    };
    // Changes the rows rows[list[first..end)], all of one folder: each is
    // taken in hand, then the names of all are proved with one wait on the
    // folder, then each is changed. `worker` changes them; those whose
    // `holders` entry is `worker` are held by it (HeldFiles).
    void changeFolderRows(const std::vector<Row> &rows, const std::vector<std::size_t> &list, std::size_t first,
                          std::size_t end,
                          const std::vector<int> &holders, int worker, const std::vector<Command> &commands,
                          const MappedFolders &mapped, FolderReach &reach, SpentDescriptors &spent, Outcome &out);
    // Takes the row in hand; nothing when it is not to change (gone, a link,
    // no longer what was mapped, or failed: `out` tells).
    std::optional<RowInHand> takeRow(const Row &row, bool held, const MappedFolders &mapped, FolderReach &reach,
                                     SpentDescriptors &spent, Outcome &out, pcore::NameProofs *proofs);
    // Changes a row taken in hand, once `proofs` (those it was taken with) proved.
    void changeRow(const RowInHand &taken, const std::vector<Command> &commands,
                   const MappedFolders &mapped, FolderReach &reach, SpentDescriptors &spent, Outcome &out,
                   const pcore::NameProofs *proofs);
    // The workers' outcomes as one, their lines in row order.
    static Outcome inRowOrder(std::vector<Outcome> &outcomes);
    // A failure of every command for the row.
    static void failRow(Outcome &out, const Row &row, int error, const std::string &reason);
    // Whether the row's entry as it is `now` is still what was mapped (no
    // link, a folder where a folder was, the mapped folder itself); a change
    // worth a line is added to `out`.
    static bool stillAsMapped(const Row &row, const struct stat &now, const MappedFolders &mapped, Outcome &out);
    // The mode the row gets: `value`, or, for an entry replaced since it
    // was mapped (or not read then), that of what it is now, with `wanted`
    // set to the mode its kind gets; none when its first bytes could not be
    // read.
    std::optional<mode_t> modeFor(mode_t value, const Row &row, int entryFd, const struct stat &now,
                                  const MappedFolders &mapped, mode_t &wanted);
    // Runs the commands on the entry held as `entryFd` in `folderFd`.
    void applyCommands(mode_t value, mode_t wanted, mode_t mode, const Row &row, int entryFd, int folderFd,
                       const struct stat &now, const std::vector<Command> &commands, Outcome &out);
    // " (from <from> to <to>)": the rows of a page of a value with many.
    static std::string pageRange(std::int64_t from, std::int64_t to);
    // The lines of a page changed, after the first command's caption: the
    // rows left alone, then each command's caption and failures.
    void reportPage(mode_t value, const Outcome &done, const std::vector<Command> &commands,
                    const std::string &suffix, const MappedFolders &mapped);
    void reportFailures(mode_t value, const Command &command, const std::vector<Failure> &failures,
                        const MappedFolders &mapped);
    void handleError(const std::string &message);

    kthelper::App &m_app;
    pcore::TreeRules m_rules;   // the change step's, set as it begins
    std::mutex m_privateLock;
    std::set<std::pair<dev_t, ino_t>> m_privateInodes;   // given a value that gives others nothing in this run
    pcore::BytePath mmainItem;
    pcore::BytePath mparentPath;
    long m_atOtherMode = 0;   // left alone by the tree rules at another mode than the reset gives
};
