/*
 * Holds the mapper's rows until they go into the files table. The constructor creates the table
 * and prepares a one-row insert and a rowsPerInsert-row insert. add() queues rows, and insert(end)
 * stores the first end of them in order, skipping dropped rows. It uses the many-row statement for
 * each full batch and the one-row statement for the rest. A failed insert drops every waiting row
 * and throws.
 */
#include "reset_helper/row_store.h"

#include <algorithm>
#include <stdexcept>

RowStore::RowStore() : m_database(std::make_unique<Database>())
{
    // The table lives and dies with the process: nothing to roll back.
    m_database->execute("PRAGMA journal_mode=OFF;");
    m_database->execute("PRAGMA page_size=16384;");
    if (m_database->isOpen() &&
        m_database->execute("CREATE TABLE files ( id INTEGER PRIMARY KEY, name TEXT, "
                            "itemType INTEGER, depth INTEGER, permissions INTEGER, folder INTEGER );")) {
        m_insert = m_database->prepare("INSERT INTO files (id, name, itemType, depth, permissions, folder) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
        std::string many = "INSERT INTO files (id, name, itemType, depth, permissions, folder) VALUES ";
        // Each row adds six anonymous parameters, so with 64 rows the parameters run from 1 to 384
        // in order.
        for (std::size_t i = 0; i < rowsPerInsert; ++i)
            many += i == 0 ? "(?,?,?,?,?,?)" : ",(?,?,?,?,?,?)";
        many += ";";
        m_insertMany = m_database->prepare(many.c_str());
    }
}

RowStore::~RowStore() = default;

void RowStore::add(Row row)
{
    // m_insert is prepared only when creating the table succeeded.
    if (!m_insert.valid())
        throw std::runtime_error("Database Error: " + m_database->lastError());
    m_pending.push_back(std::move(row));
}

void RowStore::insert(std::size_t end)
{
    const auto last = m_pending.begin() + static_cast<std::ptrdiff_t>(end);
    // remove_if keeps the order of the rows it keeps. The slots between stored and last hold
    // leftovers that the final erase removes.
    const auto stored = static_cast<std::size_t>(
        std::remove_if(m_pending.begin(), last, [](const Row &row) { return row.dropped; }) - m_pending.begin());
    for (std::size_t from = 0; from < stored;) {
        // For example, 150 stored rows go in as two batches of 64, then 22 single inserts.
        const bool whole = stored - from >= rowsPerInsert && m_insertMany.valid();
        Statement &statement = whole ? m_insertMany : m_insert;
        const std::size_t n = whole ? rowsPerInsert : 1;
        statement.reset();
        for (std::size_t i = 0; i < n; ++i) {
            const Row &row = m_pending[from + i];
            // Row i of a batch binds parameters 6i+1 to 6i+6. For row 2 that is 13 to 18.
            const int at = static_cast<int>(i) * 6;
            statement.bind(at + 1, row.id);
            statement.bindStatic(at + 2, row.name);
            statement.bind(at + 3, static_cast<std::int64_t>(row.kind));
            statement.bind(at + 4, row.depth);
            statement.bind(at + 5, row.permissions);
            statement.bind(at + 6, row.folder);
        }
        statement.step();
        if (statement.failed()) {
            m_pending.clear();
            throw std::runtime_error("Database Error: " + m_database->lastError());
        }
        from += n;
    }
    // Rows at and after end stay waiting, moved to the front, so their waitingRow indices shift
    // down by end.
    m_pending.erase(m_pending.begin(), last);
}
