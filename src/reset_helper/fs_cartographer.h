// Maps a file or folder tree depth-first into the in-memory table
//   files ( id INTEGER PRIMARY KEY, actualPath TEXT, itemType INTEGER,
//           depth INTEGER, permissions TEXT )
// one row per entry, each folder's row before its contents. A mapped folder
// gets its own row (depth -1) before the rows of its contents (depth 0 and
// down). Symbolic links are never followed; only regular files are opened.
#pragma once

#include "reset_helper/database.h"
#include "reset_helper/item_classifier.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class ZBFSCartographerv6 {
public:
    ZBFSCartographerv6();
    virtual ~ZBFSCartographerv6();
    ZBFSCartographerv6(const ZBFSCartographerv6 &) = delete;
    ZBFSCartographerv6 &operator=(const ZBFSCartographerv6 &) = delete;

    // Maps one existing file or folder; rows and ids add up over calls.
    // Throws std::runtime_error when a row cannot be stored.
    virtual void read(const std::string &path);

    // Rows stored so far, and the id of the next row.
    std::int64_t count = 0;
    Database &database() { return *m_database; }

protected:
    // Raised at most once per 120 ticks, when the mapping of a folder ends.
    virtual void updateProgress() {}
    // A finished message about an entry that could not be read.
    virtual void Error(const std::string &message) {}
    virtual void startedRead() {}
    virtual void completedRead() {}

private:
    struct Entry;
    void mread(const std::string &folder, std::int64_t depth);
    Entry classify(int dirFd, const char *at, std::string_view name, unsigned char type,
                   const std::string &path);
    void addRow(const std::string &path, itemTypeValues kind, std::int64_t depth);
    void testProgress();

    std::unique_ptr<Database> m_database;
    Statement m_insert;
    double lastUpdateItem = 0;
};

// The helper's mapper: progress and errors become "status:" and "error:" lines.
class App;
class ktScanner : public ZBFSCartographerv6 {
public:
    explicit ktScanner(App &app) : m_app(app) {}

protected:
    void updateProgress() override;
    void Error(const std::string &message) override;

private:
    App &m_app;
};
