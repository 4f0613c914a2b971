// A small owner of one SQLite connection and its prepared statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class Statement {
public:
    Statement() = default;
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool valid() const { return m_stmt != nullptr; }
    void bind(int index, std::int64_t value);
    void bind(int index, std::string_view text);   // bytes kept as they are
    // The same without a copy: the text must outlive the next step.
    void bindStatic(int index, std::string_view text);
    // Next row: true while there is one; false at the end or on an error.
    bool step();
    bool failed() const { return m_failed; }
    void reset();                                   // ready to run again, bindings kept

    std::int64_t integer(int column) const;
    std::string text(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_failed = false;
};

class Database {
public:
    // An empty database held in memory, used by one thread at a time.
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    bool execute(const char *sql);
    Statement prepare(const char *sql);
    std::string lastError() const;

private:
    sqlite3 *m_db = nullptr;
};
