/*
 * Runs each pair's command through /bin/sh with the main item's shell path appended. Commands that
 * exit with status 1 are queued and run again together, in one administrator AppleScript with one
 * command per line. Any other nonzero status goes to the context's error handler and is not
 * retried. When the script returns error information, the runner prints the excerpt of the script
 * source around the error range. It then marks the run cancelled for error number -128 and failed
 * otherwise, through the callbacks that the engine's runMainCommands builds from its own fields.
 */
#include "reset_helper/privileged_runner.h"

#include "macos_bridge/apple_script_source.h"
#include "native/apple_script.h"
#include "native/autorelease_pool.h"
#include "reset_helper/command_runner.h"
#include "reset_helper/console_app.h"
#include "reset_helper/reset_engine.h"
#include "utilities/shell_path.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Strips spaces, tabs, CR, LF, FF and VT from both ends; empty or all-blank text gives "".
std::string trimmed(std::string_view text)
{
    const char *blanks = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Erases every occurrence, searching again from the same position so that back-to-back repeats
// also go. An empty parent is skipped because find("") would match forever without erasing
// anything, and "/" is skipped because it would strip every separator.
std::string withoutParentPath(std::string text, const std::string &parentPath)
{
    if (parentPath.empty() || parentPath == "/")
        return text;
    for (size_t at = text.find(parentPath); at != std::string::npos; at = text.find(parentPath, at))
        text.erase(at, parentPath.size());
    return text;
}

// A number as the framework reads text: what does not read as one is 0.
double numberOf(const std::string &text)
{
    // Only leading text is read: "12abc" gives 12, while "abc", "inf" and "nan" give 0.
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() || !std::isfinite(value) ? 0 : value;
}

QString q(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string s(const QString &q)
{
    return q.toUtf8().toStdString();
}

} // namespace

std::string scriptExcerpt(const std::string &source, const std::string &rangeDescription)
{
    // Takes the text after the first '{' up to any later '{', drops a trailing '}' and splits at
    // ", ". For example, "NSRange: {40, 3}" gives location 40 and length 3, and without ", " the
    // length is 0.
    size_t open = rangeDescription.find('{');
    if (open == std::string::npos)
        return {};
    std::string fields = rangeDescription.substr(open + 1);
    fields = fields.substr(0, fields.find('{'));
    if (!fields.empty() && fields.back() == '}')
        fields.pop_back();
    size_t comma = fields.find(", ");
    const double location = numberOf(fields.substr(0, comma));
    const double length = comma == std::string::npos ? 0 : numberOf(fields.substr(comma + 2));

    // Characters, counted from 1: start at location - 5, take length + 10.
    const QString text = q(source);
    long long start = static_cast<long long>(std::trunc(location - 5));
    long long count = static_cast<long long>(std::trunc(length + 10));
    // A start before the first character shortens the count by the overhang. For location 2 and
    // length 3, start -3 and count 13 become start 1 and count 9, the same end as unclipped.
    if (start < 1) {
        count += start - 1;
        start = 1;
    }
    // Location 40 and length 3 take characters 35 to 47; a start past the end gives "".
    if (count <= 0 || start > text.size())
        return {};
    return s(text.mid(qsizetype(start - 1), qsizetype(count)));
}

bool runPrivilegedCommands(const std::vector<CommandPair> &pairs, const PrivilegedRunContext &context)
{
    // Computed once and used by both passes.
    const std::string itemShellPath = TAV2020::shellPath(context.mainItem);
    std::vector<CommandPair> escalation;

    for (const CommandPair &pair : pairs) {
        context.print(pair.message);
        const std::string line = pair.command + itemShellPath;
        const CommandResult result = runCommand({"/bin/sh", "-c", line});
        // Status 1 alone is taken as a lack of rights; 0 prints nothing beyond the pair's message.
        if (result.exitStatus == 1) {
            context.print("!Failed: will try again with privilege escalation.");
            context.print(std::to_string(result.exitStatus) + " " + result.output);
            context.print(line);
            escalation.push_back(pair);
        } else if (result.exitStatus != 0) {
            context.handleError("Error: " + std::to_string(result.exitStatus) + " \"" +
                                trimmed(result.output) + "\"");
        }
    }

    // Nothing queued means no script and no authentication prompt.
    if (escalation.empty())
        return true;
    context.print("-- Attempting to perform tasks with elevated execution.");

    // One command per line, the item as one shell-quoted argument.
    std::string commands;
    for (const CommandPair &pair : escalation) {
        if (!commands.empty())
            commands += '\n';
        commands += pair.command + " " + itemShellPath;
    }
    native::AutoreleasePool pool;
    auto script = native::make<native::NSAppleScript>(administratorShellScriptSource(q(commands), QString()));
    native::Handle errorInfo = 0;
    script->executeAndReturnError(&errorInfo);
    // errorInfo stays 0 when the script ran without error.
    if (errorInfo == 0)
        return true;

    auto *info = native::cast<native::NSDictionary>(errorInfo);
    // Error information that is not a dictionary is logged by its description alone, with no
    // number to tell a cancel from a failure.
    if (!info) {
        native::NSObject *object = native::objectOf(errorInfo);
        context.handleError("Failed " + (object ? s(object->description()) : std::string()));
        context.print(withoutParentPath(trimmed(context.lastResult), context.parentPath));
        context.markFailed();
        return false;
    }
    auto *number = dynamic_cast<native::NSNumber *>(info->objectForKey(native::NSAppleScriptErrorNumber));
    const long long errorNumber = number ? number->longLongValue() : 0;
    native::NSObject *message = info->objectForKey(native::NSAppleScriptErrorMessage);
    const std::string errorMessage = message ? s(message->description()) : std::string();
    native::NSObject *range = info->objectForKey(native::NSAppleScriptErrorRange);
    const std::string rangeText = range ? s(range->description()) : std::string();
    if (!rangeText.empty())
        context.print(scriptExcerpt(s(script->source()), rangeText));

    // -128 is AppleScript's user-cancelled error: the run is marked cancelled with no error line.
    if (errorNumber == -128) {
        context.print("User cancelled elevated privileges action, cancelling the rest of the process.");
        context.markCancelled();
        return false;
    }
    // Error information without a number is a failure all the same.
    context.handleError("Failed: " + std::to_string(errorNumber) + " " + errorMessage);
    context.markFailed();
    context.print(withoutParentPath(context.lastResult, context.parentPath));
    return false;
}

bool resetEnginev2021r5::runMainCommands(const std::vector<CommandPair> &pairs)
{
    // An empty list returns before any context is built, so nothing is printed.
    if (pairs.empty())
        return true;
    PrivilegedRunContext context;
    context.mainItem = mmainItem;
    context.parentPath = mparentPath;
    // Copied at the call, so the runner sees the result as it stood before these commands ran.
    context.lastResult = lastResult;
    context.print = [this](std::string_view text) { m_app.print(text); };
    context.handleError = [this](const std::string &message) { handleError(message); };
    context.markFailed = [this] { exitStatus = exitStatusValues::failed; };
    context.markCancelled = [this] { exitStatus = exitStatusValues::cancelled; };
    return runPrivilegedCommands(pairs, context);
}
