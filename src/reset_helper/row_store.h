// The mapper's in-memory table
//   files ( id INTEGER PRIMARY KEY, name TEXT, itemType INTEGER,
//           depth INTEGER, permissions INTEGER, folder INTEGER )
// and the rows waiting to go into it. A row waits, in row order, until the
// mapper knows its kind and lets it go in (insert); rows go in a few dozen
// per statement, and a row marked dropped never does. The store owns the
// database: the engine and the lines that name rows read it through
// database().
#pragma once

#include "reset_helper/database.h"
#include "reset_helper/item_classifier.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class RowStore {
public:
    // Rows that go in with one statement: one statement's run costs more
    // than a row.
    static constexpr std::size_t rowsPerInsert = 64;

    struct Row {
        std::int64_t id;
        std::string name;
        itemTypeValues kind;
        std::int64_t depth;
        mode_t permissions;   // the whole mode the entry is to end with
        std::int64_t folder;
        bool kept;       // a private value
        bool dropped;    // gone, or its type unread: no row
    };

    // Makes the empty table (the database lives and dies with the process).
    RowStore();
    ~RowStore();
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    Database &database() { return *m_database; }

    // Adds a row at the end of those waiting. Throws std::runtime_error
    // ("Database Error: ...") when the table cannot take rows.
    void add(Row row);
    std::size_t waiting() const { return m_pending.size(); }
    // Room for `rows` waiting rows, made once instead of as they come.
    void reserve(std::size_t rows) { m_pending.reserve(rows); }
    // The waiting row `i` (0 is the oldest); valid until the next insert.
    Row &waitingRow(std::size_t i) { return m_pending[i]; }
    // Inserts the waiting rows before `end` (their kinds known; the dropped
    // ones left out) and lets them go. Throws std::runtime_error ("Database
    // Error: ...") when a row cannot be stored, the waiting rows let go.
    void insert(std::size_t end);

private:
    std::unique_ptr<Database> m_database;
    Statement m_insert;
    Statement m_insertMany;
    std::vector<Row> m_pending;
};
