/*
 * Wraps one in-memory SQLite connection and the statements prepared on it. Every call copes with a
 * handle that failed to open or prepare, and step records whether the statement ended in error.
 */
#include "reset_helper/database.h"

#include <sqlite3.h>
#include <utility>

Statement::Statement(sqlite3 *db, const char *sql)
{
    // A null db or a failed prepare leaves m_stmt null, which step then reports as a failure.
    if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        m_stmt = nullptr;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_failed(other.m_failed)
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        // Finalizing first releases this statement; the moved-from object keeps null, so its
        // destructor does nothing.
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_failed = other.m_failed;
    }
    return *this;
}

void Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, std::string_view text)
{
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bindStatic(int index, std::string_view text)
{
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

bool Statement::step()
{
    if (!m_stmt) {
        m_failed = true;
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE is a normal end; any other code marks the statement failed.
    m_failed = rc != SQLITE_DONE;
    return false;
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    m_failed = false;
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::text(int column) const
{
    // Bytes are read as a blob, with no text conversion; a NULL column gives an empty string.
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

Database::Database()
{
    // One thread at a time uses a connection: no locking inside SQLite.
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so it is closed here.
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

Database::~Database()
{
    sqlite3_close_v2(m_db);
}

bool Database::execute(const char *sql)
{
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Statement Database::prepare(const char *sql)
{
    return Statement(m_db, sql);
}

std::string Database::lastError() const
{
    return m_db ? sqlite3_errmsg(m_db) : "no database";
}
