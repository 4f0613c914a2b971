#include "reset_helper/reset_engine.h"

#include "reset_helper/command_runner.h"
#include "reset_helper/console_app.h"
#include "reset_helper/escape_posix_path.h"
#include "reset_helper/item_classifier.h"
#include "utilities/helper_folder.h"
#include "utilities/number_format.h"

namespace {

std::string joined(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words) {
        if (!out.empty())
            out += ' ';
        out += w;
    }
    return out;
}

std::string parentOf(const std::string &path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

} // namespace

resetEnginev2021r5::resetEnginev2021r5(App &app) : xattrProgram(helperFolder() + "/xattr"), m_app(app) {}

void resetEnginev2021r5::setMainItem(const std::string &path)
{
    mmainItem = path;
    mparentPath = parentOf(path);
}

void resetEnginev2021r5::run()
{
    exitStatus = exitStatusValues::inProgress;
    std::vector<Command> commands;
    if (resetPermissions)
        commands.push_back({"* Resetting the permissions...", {chmodProgram}, true});
    if (clearXattrs)
        commands.push_back({"* Clearing Extra Attributes...", {xattrProgram, "-c", "-s"}, false});
    const std::vector<CommandPair> escalation;

    if (database && !commands.empty()) {
        for (const char *value : {"755", "644"})
            resetValue(value, commands);
    }

    const bool ok = runMainCommands(escalation);
    if (ok && exitStatus == exitStatusValues::inProgress)
        exitStatus = exitStatusValues::succeeded;
}

void resetEnginev2021r5::resetValue(const char *value, const std::vector<Command> &commands)
{
    Statement counter = database->prepare("SELECT COUNT(*) FROM files WHERE files.permissions = ?1;");
    counter.bind(1, std::string_view(value));
    const bool hasRow = counter.valid() && counter.step();
    if (!counter.valid() || counter.failed()) {
        handleError("Database Error");
        return;
    }
    const std::int64_t count = hasRow ? counter.integer(0) : 0;
    if (count == 0) {
        m_app.print(std::string("-- Reset Engine found No files for permissions \"") + value + "\".");
        return;
    }
    m_app.print("-- Reset Engine found " + TAV2020::formatNumber(static_cast<double>(count), "###,###,###,###") +
                (count == 1 ? " item" : " items") + " which should have the permissions " + value);

    // Pages follow the id, so every row is read once and a short page ends the value.
    Statement page = database->prepare("SELECT id, actualPath, itemType FROM files WHERE files.permissions = ?1 "
                                       "AND id > ?2 ORDER BY id LIMIT 1000;");
    std::int64_t offset = 0;
    std::int64_t lastId = -1;
    std::vector<Row> rows;
    while (offset < count) {
        rows.clear();
        page.reset();
        page.bind(1, std::string_view(value));
        page.bind(2, lastId);
        std::size_t bytes = 0;
        while (static_cast<int>(rows.size()) < maxBatchPaths && page.step()) {
            std::string path = page.text(1);
            if (!rows.empty() && bytes + path.size() + 1 > maxBatchBytes)
                break;
            bytes += path.size() + 1;
            lastId = page.integer(0);
            const bool isLink = page.integer(2) == static_cast<std::int64_t>(itemTypeValues::alias);
            rows.push_back({std::move(path), isLink});
        }
        const bool failed = page.failed();
        page.reset();
        if (failed || !page.valid()) {
            handleError("Database Error");
            return;
        }
        if (rows.empty())
            return;

        const auto n = static_cast<std::int64_t>(rows.size());
        std::string suffix;
        if (count > maxBatchPaths) {
            suffix = " (from " + TAV2020::formatNumber(static_cast<double>(offset), "###,###,###,###,###") +
                     " to " + TAV2020::formatNumber(static_cast<double>(offset + n), "###,###,###,###,###") + ")";
        }
        offset += n;
        for (const Command &command : commands)
            runBatch(value, command, rows, suffix);
    }
}

void resetEnginev2021r5::runBatch(const char *value, const Command &command, const std::vector<Row> &rows,
                                  const std::string &suffix)
{
    m_app.print(command.caption + suffix);
    std::vector<std::string> argv = command.argv;
    if (command.setsPermissions)
        argv.push_back(value);
    const std::string commandText = joined(argv);
    argv.push_back("--");
    const std::size_t fixed = argv.size();
    for (const Row &row : rows) {
        if (!(command.setsPermissions && row.isLink))
            argv.push_back(row.path);
    }
    if (argv.size() == fixed)
        return;
    if (runCommand(argv).exitStatus == 0)
        return;

    m_app.print("Failed to process items in one go, switching to single file mode (slower).");
    m_app.print(commandText);
    for (std::size_t i = fixed; i < argv.size(); ++i) {
        std::vector<std::string> single(argv.begin(), argv.begin() + static_cast<std::ptrdiff_t>(fixed));
        single.push_back(argv[i]);
        const CommandResult result = runCommand(single);
        if (result.exitStatus != 0) {
            handleError(std::string("Failed to reset permissions ") + value + " on " +
                        TAV2020::escapePOSIXPath(argv[i]) + ". Code " + std::to_string(result.exitStatus) +
                        " message \"" + result.output + "\".");
        }
    }
}

void resetEnginev2021r5::handleError(const std::string &message)
{
    exitStatus = exitStatusValues::failed;
    std::string text = message;
    if (!mparentPath.empty() && mparentPath != "/") {
        for (auto at = text.find(mparentPath); at != std::string::npos; at = text.find(mparentPath, at))
            text.erase(at, mparentPath.size());
    }
    m_app.reportError(text);
}
