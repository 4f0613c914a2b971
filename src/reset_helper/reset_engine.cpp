#include "reset_helper/reset_engine.h"

#include "platform_core/escaped_text.h"
#include "reset_helper/batch_workers.h"
#include "reset_helper/console_app.h"
#include "reset_helper/entry_changes.h"
#include "reset_helper/private_values.h"
#include "platform_core/held_folder.h"
#include "platform_core/private_names.h"
#include "platform_core/secret_content.h"
#include "platform_core/tree_walk.h"
#include "utilities/number_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

resetEnginev2021r5::resetEnginev2021r5(kthelper::App &app) : m_app(app) {}

void resetEnginev2021r5::setMainItem(const pcore::BytePath &path)
{
    mmainItem = path;
    mparentPath = path.parent();
}

void resetEnginev2021r5::run()
{
    exitStatus = exitStatusValues::inProgress;
    std::vector<Command> commands;
    if (resetPermissions)
        commands.push_back({"* Resetting the permissions...", Change::permissions});
    if (clearXattrs)
        commands.push_back({"* Clearing Extra Attributes...", Change::attributes});

    if (database && !commands.empty()) {
        // Without the mapper's folders no row can be reached again.
        static const MappedFolders none;
        const MappedFolders &mapped = folders ? *folders : none;
        m_hardLinksProtected = pcore::hardLinksProtected();
        m_privateInodes.clear();
        // Each worker reaches folders with descriptors of its own table, and
        // lets them go in its own thread.
        std::unique_ptr<BatchWorkers> ownWorkers;
        if (!this->workers)
            ownWorkers = std::make_unique<BatchWorkers>(pcore::changingThreads());
        BatchWorkers &workers = this->workers ? *this->workers : *ownWorkers;
        Reaches reaches(static_cast<std::size_t>(workers.size()));
        // One scan counts the rows of every value.
        const std::optional<ValueCounts> counts = countRows();
        // The private values first, so that what must stay private is never
        // left open longest; they are named only when the tree has them.
        m_atOtherMode = 0;
        for (const mode_t value : valuesInTurn(counts)) {
            std::optional<std::int64_t> count;
            if (counts) {
                const auto it = counts->find(value);
                count = it == counts->end() ? 0 : it->second;
            }
            resetValue(value, count, commands, mapped, workers, reaches);
        }
        workers.letGo(reaches);
        m_privateInodes.clear();
        // What the tree rules kept from its mode is not reset: the run says so.
        if (m_atOtherMode > 0)
            handleError(m_atOtherMode == 1
                            ? std::string("1 item left alone is not at the mode the reset gives (see the \"Left alone:\" "
                                          "lines).")
                            : std::to_string(m_atOtherMode) +
                                  " items left alone are not at the modes the reset gives (see the \"Left alone:\" "
                                  "lines).");
    }

    if (exitStatus == exitStatusValues::inProgress)
        exitStatus = exitStatusValues::succeeded;
}

namespace {

// The modes most rows get, in the order they are reset.
constexpr mode_t usualValues[] = {0700, 0600, 0755, 0644};

// Binds the usual values to ?2 to ?5.
void bindUsualValues(Statement &statement)
{
    int index = 2;
    for (const mode_t value : usualValues)
        statement.bind(index++, value);
}

} // namespace

std::optional<resetEnginev2021r5::ValueCounts> resetEnginev2021r5::countRows()
{
    // One scan counts the usual values; only the few rows of other values
    // (set-group-ID folders, group-shared and Debian's modes) are grouped,
    // which sorts them.
    // A symbolic link's row gets nothing (no mode, no attributes): it is
    // neither counted nor paged.
    Statement counter = database->prepare(
        "SELECT TOTAL(permissions = ?2), TOTAL(permissions = ?3), TOTAL(permissions = ?4), "
        "TOTAL(permissions = ?5), TOTAL(permissions NOT IN (?2, ?3, ?4, ?5)) FROM files "
        "WHERE id >= ?1 AND itemType != ?6;");
    counter.bind(1, firstRow);
    bindUsualValues(counter);
    counter.bind(6, static_cast<std::int64_t>(itemTypeValues::alias));
    ValueCounts counts;
    std::int64_t others = 0;
    if (counter.valid() && counter.step()) {
        int column = 0;
        for (const mode_t value : usualValues)
            counts[value] = counter.integer(column++);
        others = counter.integer(column);
    }
    if (!counter.valid() || counter.failed())
        return std::nullopt;
    if (others == 0)
        return counts;
    Statement grouped = database->prepare("SELECT permissions, COUNT(*) FROM files WHERE id >= ?1 AND itemType != ?6 "
                                          "AND permissions NOT IN (?2, ?3, ?4, ?5) GROUP BY permissions;");
    grouped.bind(1, firstRow);
    bindUsualValues(grouped);
    grouped.bind(6, static_cast<std::int64_t>(itemTypeValues::alias));
    while (grouped.valid() && grouped.step())
        counts[static_cast<mode_t>(grouped.integer(0))] = grouped.integer(1);
    if (!grouped.valid() || grouped.failed())
        return std::nullopt;
    return counts;
}

std::vector<mode_t> resetEnginev2021r5::valuesInTurn(const std::optional<ValueCounts> &counts)
{
    // 0700 and 0600, then the other values that give others nothing, then
    // 0755 and 0644 (named also when no row has them), then the rest.
    std::vector<mode_t> values{0700, 0600};
    const auto others = [&](bool nothing) {
        if (counts)
            for (const auto &[value, count] : *counts)
                if (givesOthersNothing(value) == nothing &&
                    std::find(std::begin(usualValues), std::end(usualValues), value) == std::end(usualValues))
                    values.push_back(value);
    };
    others(true);
    values.insert(values.end(), {0755, 0644});
    others(false);
    return values;
}

void resetEnginev2021r5::resetValue(mode_t value, std::optional<std::int64_t> counted,
                                    const std::vector<Command> &commands, const MappedFolders &mapped,
                                    BatchWorkers &workers, Reaches &reaches)
{
    if (!counted) {
        handleError("Database Error");
        return;
    }
    const std::int64_t count = *counted;
    if (count == 0 && givesOthersNothing(value))
        return;
    if (count == 0) {
        m_app.print("-- Reset Engine found No files for permissions \"" + octalMode(value) + "\".");
        return;
    }
    m_app.print("-- Reset Engine found " + TAV2020::formatNumber(static_cast<double>(count), "###,###,###,###") +
                (count == 1 ? " item" : " items") + " which should have the permissions " + octalMode(value));

    // Pages follow the id, so every row is read once and a short page ends the value.
    Statement page = database->prepare("SELECT id, name, itemType, folder FROM files "
                                       "WHERE files.permissions = ?1 AND id > ?2 AND itemType != ?3 "
                                       "ORDER BY id LIMIT 1000;");
    std::int64_t lastId = firstRow - 1;
    // The next page into `rows`: false when it could not be read.
    const auto readPage = [&](std::vector<Row> &rows) {
        rows.clear();
        page.reset();
        page.bind(1, value);
        page.bind(2, lastId);
        page.bind(3, static_cast<std::int64_t>(itemTypeValues::alias));
        while (static_cast<int>(rows.size()) < maxBatchRows && page.step()) {
            lastId = page.integer(0);
            rows.push_back({lastId, page.text(1), static_cast<itemTypeValues>(page.integer(2)), page.integer(3)});
        }
        const bool failed = page.failed();
        page.reset();
        return !failed && page.valid();
    };
    std::int64_t offset = 0;
    std::vector<Row> rows, next;
    bool read = readPage(rows);
    for (;;) {
        if (!read) {
            handleError("Database Error");
            return;
        }
        if (rows.empty())
            return;

        const auto n = static_cast<std::int64_t>(rows.size());
        const std::string suffix = count > maxBatchRows ? pageRange(offset, offset + n) : std::string();
        offset += n;

        // Every row gets all the chosen changes at once; the lines come out in
        // command order, each caption before the failures of its command.
        m_app.print(commands.front().caption + suffix);
        // The next page is read while the other workers change this one.
        bool nextRead = true;
        const Outcome done = changeRows(value, rows, commands, mapped, workers, reaches, [&] {
            if (offset < count)
                nextRead = readPage(next);
        });
        reportPage(value, done, commands, suffix, mapped);
        if (offset >= count)
            return;
        rows.swap(next);
        read = nextRead;
    }
}

std::string resetEnginev2021r5::pageRange(std::int64_t from, std::int64_t to)
{
    return " (from " + TAV2020::formatNumber(static_cast<double>(from), "###,###,###,###,###") + " to " +
           TAV2020::formatNumber(static_cast<double>(to), "###,###,###,###,###") + ")";
}

void resetEnginev2021r5::reportPage(mode_t value, const Outcome &done, const std::vector<Command> &commands,
                                    const std::string &suffix, const MappedFolders &mapped)
{
    // Only the lines written are made: a tree of many linked files
    // leaves most of them unnamed.
    for (const LeftAloneRow &left : done.leftAlone)
        m_app.reportLeftAlone([&] {
            return pcore::leftAloneLine(left.why, mapped.pathOf(left.row->folder, left.row->name),
                                        left.names);
        });
    m_atOtherMode += done.atOtherMode;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (i > 0)
            m_app.print(commands[i].caption + suffix);
        reportFailures(value, commands[i], done.failures[i], mapped);
    }
}

void resetEnginev2021r5::reportFailures(mode_t value, const Command &command, const std::vector<Failure> &failures,
                                        const MappedFolders &mapped)
{
    if (failures.empty())
        return;
    const bool permissions = command.change == Change::permissions;
    m_app.print(permissions ? "Some items could not be given the permissions " + octalMode(value) + ":"
                            : std::string("Some items could not have their extra attributes cleared:"));
    for (const Failure &f : failures) {
        const std::string reason = f.reason.empty() ? std::strerror(f.error) : f.reason;
        const std::string what = permissions ? "Failed to reset permissions " + octalMode(f.wanted.value_or(value))
                                             : std::string("Failed to clear extra attributes");
        handleError(what + " on " + pcore::escapedText(mapped.pathOf(f.row->folder, f.row->name).bytes()) + ". Code " + std::to_string(f.error) +
                    " message \"" + reason + "\".");
    }
}

void resetEnginev2021r5::handleError(const std::string &message)
{
    // The path in a line is the entry's whole path, never cut down.
    exitStatus = exitStatusValues::failed;
    m_app.reportError(message);
}
