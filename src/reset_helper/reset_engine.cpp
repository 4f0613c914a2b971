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

resetEnginev2021r5::resetEnginev2021r5(kthelper::App &app) : m_app(app), m_rules{getuid(), true, false} {}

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
        m_rules = pcore::stepRules(getuid(), true);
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
        const std::vector<mode_t> values = valuesInTurn(counts);
        if (!counts) {
            for (std::size_t i = 0; i < values.size(); ++i)
                handleError("Database Error");
        } else {
            // Each private value on its own, then the others together.
            std::vector<mode_t> open;
            for (const mode_t value : values)
                if (givesOthersNothing(value))
                    resetValues({value}, *counts, commands, mapped, workers, reaches);
                else
                    open.push_back(value);
            resetValues(open, *counts, commands, mapped, workers, reaches);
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

struct resetEnginev2021r5::ValueTurns {
    // What a value's page of lines holds until its turn comes; the batches
    // whose rows its lines name are kept with it.
    struct Page {
        bool captioned = false;
        Outcome done;
        std::vector<std::shared_ptr<const std::vector<Row>>> batches;
    };
    struct Value {
        mode_t value;
        std::int64_t count;
        std::int64_t seen = 0;      // its rows in the batches read
        std::int64_t changed = 0;   // those changed
        std::vector<Page> pages;
        std::size_t told = 0;    // its pages whose lines are out
        bool named = false;
    };

    // The values of `values` with their counts (a private value only when
    // the tree has it), each page with the lines of `commandCount` commands.
    ValueTurns(const std::vector<mode_t> &values, const ValueCounts &counts, std::size_t commandCount)
        : commandCount(commandCount)
    {
        for (const mode_t value : values) {
            const auto it = counts.find(value);
            const std::int64_t count = it == counts.end() ? 0 : it->second;
            if (count == 0 && givesOthersNothing(value))
                continue;
            turns.push_back(Value{value, count, 0, 0, {}, 0, false});
            total += count;
            list += (list.empty() ? "" : ", ") + std::to_string(value);
        }
    }

    Value &of(mode_t value)
    {
        return *std::find_if(turns.begin(), turns.end(), [&](const Value &v) { return v.value == value; });
    }
    // Gives each row read its page of its value's rows.
    void place(std::vector<Row> &rows)
    {
        for (Row &row : rows) {
            Value &v = of(row.value);
            row.page = v.seen++ / maxBatchRows;
            if (v.pages.size() <= static_cast<std::size_t>(row.page)) {
                v.pages.resize(static_cast<std::size_t>(row.page) + 1);
                v.pages.back().done.failures.resize(commandCount);
            }
        }
    }
    // Every row read is changed: each line of `done` goes to the page of its
    // row's value, which keeps the rows it names.
    void changed(const Outcome &done, const std::shared_ptr<std::vector<Row>> &rows)
    {
        for (Value &v : turns)
            v.changed = v.seen;
        const auto pageOf = [&](const Row &row) -> Page & {
            Page &p = of(row.value).pages[static_cast<std::size_t>(row.page)];
            if (p.batches.empty() || p.batches.back() != rows)
                p.batches.push_back(rows);
            return p;
        };
        for (const LeftAloneRow &left : done.leftAlone)
            pageOf(*left.row).done.leftAlone.push_back(left);
        for (std::size_t i = 0; i < commandCount; ++i)
            for (const Failure &failure : done.failures[i])
                pageOf(*failure.row).done.failures[i].push_back(failure);
    }

    const std::size_t commandCount;
    std::vector<Value> turns;
    std::int64_t total = 0;
    std::string list;      // the values, for the query
    std::size_t turn = 0;  // the value whose lines come next
};

void resetEnginev2021r5::tellTurns(ValueTurns &turns, const std::vector<Command> &commands,
                                   const MappedFolders &mapped, bool ended)
{
    for (; turns.turn < turns.turns.size(); ++turns.turn) {
        ValueTurns::Value &v = turns.turns[turns.turn];
        if (!v.named) {
            v.named = true;
            if (v.count == 0)
                m_app.print("-- Reset Engine found No files for permissions \"" + octalMode(v.value) + "\".");
            else
                m_app.print("-- Reset Engine found " +
                            TAV2020::formatNumber(static_cast<double>(v.count), "###,###,###,###") +
                            (v.count == 1 ? " item" : " items") + " which should have the permissions " +
                            octalMode(v.value));
        }
        for (; v.told < v.pages.size(); ++v.told) {
            const std::int64_t from = static_cast<std::int64_t>(v.told) * maxBatchRows;
            const std::int64_t end = std::min(from + maxBatchRows, v.count);
            const std::string suffix = v.count > maxBatchRows ? pageRange(from, end) : std::string();
            // Its caption as its rows are about to change, the rest once they are.
            ValueTurns::Page &page = v.pages[v.told];
            if (!page.captioned) {
                page.captioned = true;
                m_app.print(commands.front().caption + suffix);
            }
            if (!ended && v.changed < end)
                return;
            reportPage(v.value, page.done, commands, suffix, mapped);
            page = ValueTurns::Page{};
        }
        if (!ended && v.changed < v.count)
            return;
    }
}

void resetEnginev2021r5::resetValues(const std::vector<mode_t> &values, const ValueCounts &counts,
                                     const std::vector<Command> &commands, const MappedFolders &mapped,
                                     BatchWorkers &workers, Reaches &reaches)
{
    ValueTurns turns(values, counts, commands.size());
    const std::int64_t total = turns.total;
    // The first value is named before its rows are changed.
    tellTurns(turns, commands, mapped, total == 0);
    if (total == 0)
        return;

    // Pages follow the id, so every row is read once and a short page ends the values.
    const std::string query = "SELECT id, name, itemType, folder, permissions FROM files "
                              "WHERE id > ?1 AND itemType != ?2 AND permissions IN (" +
                              turns.list + ") ORDER BY id LIMIT ?3;";
    Statement page = database->prepare(query.c_str());
    std::int64_t lastId = firstRow - 1;
    // The next page into `rows`: false when it could not be read.
    const auto readPage = [&](std::vector<Row> &rows) {
        rows.clear();
        rows.reserve(static_cast<std::size_t>(std::min<std::int64_t>(roundRows, total)));
        page.reset();
        page.bind(1, lastId);
        page.bind(2, static_cast<std::int64_t>(itemTypeValues::alias));
        page.bind(3, static_cast<std::int64_t>(roundRows));
        while (static_cast<int>(rows.size()) < roundRows && page.step()) {
            lastId = page.integer(0);
            rows.push_back({lastId, page.text(1), static_cast<itemTypeValues>(page.integer(2)), page.integer(3),
                            static_cast<mode_t>(page.integer(4))});
        }
        const bool failed = page.failed();
        page.reset();
        return !failed && page.valid();
    };
    std::int64_t offset = 0;
    auto rows = std::make_shared<std::vector<Row>>();
    bool read = readPage(*rows);
    while (read && !rows->empty()) {
        offset += static_cast<std::int64_t>(rows->size());
        turns.place(*rows);
        tellTurns(turns, commands, mapped, false);
        // The next page is read while the other workers change this one.
        auto next = std::make_shared<std::vector<Row>>();
        bool nextRead = true;
        Outcome done = changeRows(*rows, commands, mapped, workers, reaches, [&] {
            if (offset < total)
                nextRead = readPage(*next);
        });
        m_atOtherMode += done.atOtherMode;
        turns.changed(done, rows);
        tellTurns(turns, commands, mapped, false);
        if (offset >= total)
            break;
        rows = std::move(next);
        read = nextRead;
    }
    tellTurns(turns, commands, mapped, true);
    if (!read)
        handleError("Database Error");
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
