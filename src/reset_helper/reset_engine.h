// Resets the entries of the table "files": "/bin/chmod <value>" and the xattr
// tool's clear command, per permission value ("755" first, then "644"), in
// batches of at most 1000 paths and 1 MiB of arguments, run without a shell.
// A batch that fails is run again path by path, and every path that still
// fails is reported. Links are never given to chmod.
#pragma once

#include "reset_helper/database.h"
#include "reset_helper/privileged_runner.h"

#include <cstdint>
#include <string>
#include <vector>

class App;

class resetEnginev2021r5 {
public:
    enum class exitStatusValues : std::int64_t { inProgress = 0, succeeded = 1, failed = 2, cancelled = 3 };

    explicit resetEnginev2021r5(App &app);

    Database *database = nullptr;   // shared with the mapper, not owned
    bool resetPermissions = false;
    bool clearXattrs = false;
    // Set from the option flags; the engine does not act on them.
    bool resetOwner = false;
    bool resetGroup = false;
    bool clearACLs = false;
    bool clearQuarantine = false;

    // The item being reset; setting it also sets the parent path.
    void setMainItem(const std::string &path);
    const std::string &mainItem() const { return mmainItem; }
    // Removed from every error text ("/" removes nothing).
    const std::string &parentPath() const { return mparentPath; }
    void setParentPath(const std::string &path) { mparentPath = path; }

    exitStatusValues exitStatus = exitStatusValues::inProgress;

    // Programs run by the engine.
    std::string chmodProgram = "/bin/chmod";
    std::string xattrProgram;   // <helper dir>/xattr

    void run();

    // Longest argument list of one batch, in bytes.
    static constexpr std::size_t maxBatchBytes = 1024 * 1024;
    static constexpr int maxBatchPaths = 1000;

private:
    struct Command {
        const char *caption;
        std::vector<std::string> argv;   // program and options, without the value, "--" and paths
        bool setsPermissions;            // takes the permission value; never gets links
    };
    struct Row {
        std::string path;
        bool isLink;
    };

    void resetValue(const char *value, const std::vector<Command> &commands);
    void runBatch(const char *value, const Command &command, const std::vector<Row> &rows,
                  const std::string &suffix);
    void handleError(const std::string &message);
    bool runMainCommands(const std::vector<CommandPair> &pairs);

    App &m_app;
    std::string mmainItem;
    std::string mparentPath;
    std::string lastResult;
};
