/*
 * Reads the administrator retry's command line into a RetryArguments or a reason for refusing it,
 * and converts paths to and from the double-quoted, escaped form shown to the user.
 * readRetryArguments first rejects any argument that is not plain text. It then walks the options
 * in any order until --, which must be followed by exactly one quoted full path, and splitPath
 * cuts that path into folder and name. Numbers pass through wholeNumber, so each has a single
 * spelling.
 */
#include "platform_core/retry_arguments.h"

#include "platform_core/escaped_text.h"
#include "platform_core/shown_item.h"

#include <algorithm>

namespace pcore {

namespace {

const char kUsage[] = "usage: adminretry --pid PID --folder FD --item FD --user UID STEP... --owner OWNER -- PATH";

ReadRetryArguments refused(std::string why)
{
    return {std::nullopt, std::move(why)};
}

bool isNumberOption(std::string_view a)
{
    return a == "--pid" || a == "--folder" || a == "--item" || a == "--user";
}

// The path split into its folder and last name, or the refusal.
std::optional<std::string> splitPath(const std::string &path, RetryArguments &into)
{
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos || slash == std::string::npos)
        return "the item must be named by its full path";
    // "/etc/x" gives folder "/etc" and name "x", and "/x" gives folder "/". "/etc/" leaves an
    // empty name and is refused.
    into.name = path.substr(slash + 1);
    into.folderPath = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (into.name.empty() || into.name == "." || into.name == "..")
        return "the path must end in the item's name";
    return std::nullopt;
}

} // namespace

std::string pathArgument(std::string_view bytes)
{
    return '"' + escapedText(bytes) + '"';
}

std::optional<std::string> pathFromArgument(std::string_view shown)
{
    // Both quotes are required, and a lone '"' is too short to hold them.
    if (shown.size() < 2 || shown.front() != '"' || shown.back() != '"')
        return std::nullopt;
    return textFromEscaped(shown.substr(1, shown.size() - 2));
}

bool wholeNumber(std::string_view text, long long &value)
{
    // One spelling for each number: no sign, no zero before it.
    if (text.empty() || text.size() > 13 || (text.size() > 1 && text.front() == '0'))
        return false;
    // At most 13 digits keep read * 10 + digit below the long long limit. "0" passes, while "042"
    // and "+4" do not.
    long long read = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        read = read * 10 + (c - '0');
    }
    value = read;
    return true;
}

ReadRetryArguments readRetryArguments(const std::vector<std::string_view> &args)
{
    // The dialog shows every argument as it is: none may hide, break or
    // reorder a line of it.
    for (const std::string_view a : args)
        if (!isPlainText(a))
            return refused("an argument holds a control character, an invisible character or bytes that are not "
                           "text: \"" + escapedText(a) + "\"");
    RetryArguments read;
    bool ownerNamed = false, pathNamed = false;
    std::vector<std::string_view> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Only owner, acls and locks are accepted as steps here. Quarantine, group and any unknown
        // word fall through to the refusal at the end of the chain.
        const std::optional<ResetStep> step = resetStepNamed(a);
        if (isNumberOption(a) || a == "--owner") {
            // Each once: the dialog shows them all, and only one may run.
            if (std::find(given.begin(), given.end(), a) != given.end())
                return refused(std::string(a) + " is given twice");
            given.push_back(a);
        }
        if (isNumberOption(a)) {
            long long value = 0;
            // "--pid 12" stores 12 into read.pid and then skips past the 12.
            if (i + 1 >= args.size() || !wholeNumber(args[i + 1], value))
                return refused(std::string(a) + " needs a whole number");
            (a == "--pid" ? read.pid : a == "--folder" ? read.folder : a == "--item" ? read.item : read.user) = value;
            ++i;
        } else if (a == "--owner") {
            // An option is no owner: "--owner --pid" would show --pid twice.
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].front() == '-')
                return refused("--owner needs the item's owner");
            if (!isOwnerSpelling(args[i + 1]))
                return refused("--owner must be the owner's user name as the system spells it, or its number");
            // The owner is kept as spelled, a user name or a number, once isOwnerSpelling has
            // accepted it.
            read.owner = args[++i];
            ownerNamed = true;
        } else if (step && retriedAsAdministrator(*step)) {
            if (std::find(read.steps.begin(), read.steps.end(), *step) != read.steps.end())
                return refused("the step " + std::string(a) + " is named twice");
            read.steps.push_back(*step);
        } else if (a == "--") {
            // Everything after -- is the path, so -- must be the second to last argument, and it
            // ends the loop.
            if (i + 2 != args.size())
                return refused("exactly one path follows --");
            const std::optional<std::string> path = pathFromArgument(args[i + 1]);
            if (!path)
                return refused("the path is not written as shown paths are (in double quotes, with the escapes it "
                               "needs and no others)");
            if (std::optional<std::string> why = splitPath(*path, read))
                return refused(std::move(*why));
            pathNamed = true;
            break;
        } else {
            return refused("unknown argument \"" + escapedText(a) + "\"");
        }
    }
    // A negative number, no retried step, or a missing --owner or path gives the usage line
    // instead of a result.
    if (read.pid < 0 || read.folder < 0 || read.item < 0 || read.user < 0 || read.steps.empty() || !ownerNamed ||
        !pathNamed)
        return refused(kUsage);
    return {std::move(read), {}};
}

} // namespace pcore
