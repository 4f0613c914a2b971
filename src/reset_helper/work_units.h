// How the engine cuts a batch of rows into units of work for its workers:
// each folder's rows together, its files with the worker that holds most of
// them, so that their names are proved with one wait on the folder.
#pragma once

#include "reset_helper/item_classifier.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace workunits {

// A part of a batch: the rows order[first, end).
struct Run {
    std::size_t first, end;
};

// The rows of each folder together, in the order its first row comes (the
// walk that mapped them may have gone into a folder before it listed the
// rest of the one that holds it): fills `order` with the rows' indexes and
// answers each folder's run of it.
template <typename Rows>
std::vector<Run> byFolder(const Rows &rows, std::vector<std::size_t> &order)
{
    order.resize(rows.size());
    std::vector<Run> runs;
    std::unordered_map<std::int64_t, std::size_t> runOf;
    std::vector<std::size_t> of(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [it, added] = runOf.try_emplace(rows[i].folder, runs.size());
        if (added)
            runs.push_back({0, 0});
        of[i] = it->second;
        ++runs[it->second].end;
    }
    std::size_t at = 0;
    for (Run &run : runs) {
        run.first = at;
        at += run.end;
        run.end = run.first;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        order[runs[of[i]].end++] = i;
    return runs;
}

// A batch cut into units of work: a folder's files, up to `unitRows` at a
// time (each held open until their names are proved), go to the worker that
// holds most of them; its folders, which no wait proves, to any worker, and
// so do files none of which are held.
struct WorkUnits {
    static constexpr std::size_t unitRows = 64;

    std::vector<Run> units;
    std::vector<std::vector<std::size_t>> heldBy;   // each worker's units
    std::vector<std::size_t> anyWorker;             // the units any worker takes
    std::size_t anyRows = 0;                        // their rows
    bool heldByHelpers = false;                     // a worker but the first holds a unit

    // `holders[i]`: the worker that holds row i's file, or -1.
    template <typename Rows>
    WorkUnits(const Rows &rows, std::vector<std::size_t> &order, const std::vector<Run> &runs,
              const std::vector<int> &holders, std::size_t workers)
        : heldBy(workers), m_tally(workers)
    {
        for (const Run &run : runs) {
            const auto begin = order.begin() + static_cast<std::ptrdiff_t>(run.first);
            const auto split = static_cast<std::size_t>(
                std::stable_partition(begin, order.begin() + static_cast<std::ptrdiff_t>(run.end),
                                      [&](std::size_t i) { return rows[i].kind != itemTypeValues::folder; }) -
                order.begin());
            for (std::size_t first = run.first; first < split; first += unitRows)
                add(order, holders, first, std::min(split, first + unitRows));
            for (std::size_t first = split; first < run.end; first += unitRows)
                add(order, holders, first, std::min(run.end, first + unitRows));
        }
    }

private:
    void add(const std::vector<std::size_t> &order, const std::vector<int> &holders, std::size_t first,
             std::size_t end)
    {
        std::fill(m_tally.begin(), m_tally.end(), 0);
        int holder = -1;
        for (std::size_t k = first; k < end; ++k)
            if (const int h = holders[order[k]];
                h >= 0 &&
                ++m_tally[static_cast<std::size_t>(h)] > (holder < 0 ? 0 : m_tally[static_cast<std::size_t>(holder)]))
                holder = h;
        if (holder >= 0) {
            heldBy[static_cast<std::size_t>(holder)].push_back(units.size());
            heldByHelpers = heldByHelpers || holder != 0;
        } else {
            anyWorker.push_back(units.size());
            anyRows += end - first;
        }
        units.push_back({first, end});
    }

    std::vector<std::size_t> m_tally;
};

} // namespace workunits
