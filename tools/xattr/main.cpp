// xattr: lists, prints, writes, deletes and clears extended attributes.
//   xattr [-lrsx] file...              list the names (-l with values)
//   xattr -p [-rsx] name file...       print a value
//   xattr -w [-rsx] [-u uid] name value file... write a value (-x: in hex)
//   xattr -d [-rs] [-u uid] name file...        delete an attribute
//   xattr -c [-rs] [-u uid] file...             clear all user attributes
// A name without a namespace prefix means "user.<name>", and listings show
// user attributes without "user.". Only user attributes are ever cleared.
// -s acts on a symbolic link itself, -r descends into folders. A walk works
// from open folder descriptors and never goes through a link, with or without
// -s: a link inside it (or named with -r) is itself the item.
// Special files (FIFOs, sockets, devices) and links cannot hold user
// attributes, so there is never one to delete or clear on them, and writing
// one there is unsupported (status 2), not a lack of rights.
// Names and values are read, and changes (-w, -d, -c) made, through a
// descriptor of the item checked to be the one examined. Run by an ordinary
// user, a change reaches into that user's own folders that shut their owner
// out, and changes that user's own items that their owner may not write:
// the owner is lent read and search, or write, and the mode put back. Changes keep the
// tree rules of the platform core: nothing on
// another filesystem, no non-folder with more than one name unless user `uid`
// of -u (the user the reset is for; by default the user running it) owns it
// and the kernel protects hard links; what is left alone is named on standard
// output. Names and values in output lines are escaped as every name is
// (pcore::escapedText: a control character, a hidden character or a byte
// that is not UTF-8 shows as \n, \xHH, ..., a backslash as \\); -x shows a
// value's bytes in hex instead, exactly as stored. With several files (or -r)
// each line starts with the file and ": ", and a file or attribute name
// holding ": " is written in double quotes, so a line reads one way only.
// Options may stand anywhere before "--"; everything after it is a name, value or file.
// A first "--held DEVICE:INODE" names the item the caller holds: a file that
// is not that item is left unchanged (common/operand_guard.h).
// Changes run on several threads at once; listings and prints on one, in the
// walk's order.
// Exit status: 0 done, 1 refused for lack of rights, 2 any other failure
// (also when some were refused for lack of rights: no retry follows xattr).
#include "common/failures.h"
#include "common/operand_guard.h"
#include "common/tool_walk.h"
#include "xattr/arguments.h"
#include "platform_core/escaped_text.h"
#include "platform_core/extended_attributes.h"
#include "platform_core/held_folder.h"
#include "platform_core/owner_lend.h"
#include "platform_core/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using xattrtool::Action;
using xattrtool::Options;

tools::Failures failures("xattr", tools::Failures::BothEndAs::Failed);

void usage(const char *message)
{
    if (message)
        std::fprintf(stderr, "xattr: %s\n", message);
    std::fprintf(stderr,
                 "usage: xattr [-lrsx] file ...\n"
                 "       xattr -p [-rsx] name file ...\n"
                 "       xattr -w [-rsx] [-u uid] name value file ...\n"
                 "       xattr -d [-rs] [-u uid] name file ...\n"
                 "       xattr -c [-rs] [-u uid] file ...\n");
}

std::string hexDump(const std::string &value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (i > 0)
            out += (i % 16 == 0) ? '\n' : ' ';
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

void printValue(const std::string &prefix, const std::string &value, bool hex)
{
    if (hex)
        std::printf("%s%s%s\n", prefix.c_str(), prefix.empty() ? "" : "\n", hexDump(value).c_str());
    else
        std::printf("%s%s\n", prefix.c_str(), pcore::escapedText(value).c_str());
}

// A file or attribute name as a part of a line that ": " ends: escaped, and
// in double quotes when it holds ": " itself (escapedText writes a double
// quote as \", so the quotes end where they seem to).
std::string linePart(std::string_view bytes)
{
    const std::string shown = pcore::escapedText(bytes);
    return shown.find(": ") == std::string::npos ? shown : '"' + shown + '"';
}

// True for a file that cannot hold user attributes, where the system refuses
// every change of one with EPERM.
bool holdsNoUserAttributes(const struct stat &st)
{
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Whether the item has the attribute to delete, or a user attribute to
// clear. Nothing to change is not worth holding the item for, which would
// name it as left alone under the tree rules; the look goes through a
// descriptor of the very item examined all the same. When it cannot be
// told, the change goes on and tells what failed.
bool hasWork(const Options &o, const pcore::WalkItem &item)
{
    const pcore::UniqueFd look(
        pcore::openChecked(item.folderFd, item.name, O_PATH, item.st.st_dev, item.st.st_ino, item.follow));
    if (!look.valid())
        return true;
    // The names are listed, which needs no right to read the item (a value would).
    std::vector<std::string> names;
    if (pcore::xattr::listNamesOf(look.get(), names) != 0)
        return true;
    if (o.action == Action::remove)
        return std::find(names.begin(), names.end(), pcore::xattr::storedName(o.name)) != names.end();
    return std::any_of(names.begin(), names.end(), [](const std::string &n) { return pcore::xattr::isUserName(n); });
}

// Writes, removes or clears through the held item: a regular file or folder
// opened through its held descriptor, anything else (a link with -s, a
// special file) through the held descriptor's /proc name, which leads to that
// inode and no other (and is the way when the file may not be opened). Runs
// on several threads at once.
void change(const Options &o, const pcore::WalkItem &item)
{
    // One held ahead was found to have work when the walk asked (Walk::holds).
    if (o.action != Action::write && !item.ahead && !hasWork(o, item))
        return;
    pcore::HeldItem held;
    if (pcore::hold(item, held) != pcore::Hold::held)
        return;
    // A file or folder of the user's own that its owner may not write is lent
    // write for the change, and its mode put back after it.
    const pcore::OwnerLend lend(held.fd.get(), held.st, S_IWUSR);
    if (lend.error() != 0)
        return failures.fail(item.path, lend.error());
    const pcore::UniqueFd opened(pcore::reopenHeld(held.fd.get(), held.st));
    const int fd = opened.get();
    const std::string name = pcore::xattr::storedName(o.name);
    const bool holdsNone = holdsNoUserAttributes(held.st);
    int error = 0;
    switch (o.action) {
    case Action::write:
        // The system refuses it with EPERM, which no rights would change.
        if (holdsNone && pcore::xattr::isUserName(name))
            return failures.fail(item.path, ENOTSUP,
                                 "Operation not supported: only regular files and folders hold user attributes");
        error = fd >= 0 ? pcore::xattr::writeValueOfOpen(fd, name, o.value)
                        : pcore::xattr::writeValueOf(held.fd.get(), name, o.value);
        break;
    case Action::remove:
        // An attribute that is not there is already gone.
        error = fd >= 0 ? pcore::xattr::removeValueOfOpen(fd, name) : pcore::xattr::removeValueOf(held.fd.get(), name);
        if (error == ENODATA || error == ENOTSUP || (error == EPERM && holdsNone))
            error = 0;
        break;
    case Action::clear:
        error = fd >= 0 ? pcore::xattr::clearUserAttributesOfOpen(fd)
                        : pcore::xattr::clearUserAttributesOf(held.fd.get(), holdsNone);
        break;
    default: break;
    }
    if (error != 0)
        failures.failHeld(item.path, held.fd.get(), error);
}

// Lists or prints. Names and values are read from the one item held,
// whatever its name becomes meanwhile.
void show(const Options &o, const pcore::WalkItem &item, bool manyFiles)
{
    pcore::HeldItem held;
    if (pcore::hold(item, held) != pcore::Hold::held)
        return;
    const int fd = held.fd.get();
    const pcore::BytePath &shown = item.path;
    const std::string filePrefix = manyFiles ? linePart(shown.bytes()) + ": " : std::string();
    std::vector<std::string> names;
    switch (o.action) {
    case Action::list:
        if (const int error = pcore::xattr::listNamesOf(fd, names))
            return failures.fail(shown, error);
        for (const std::string &name : names) {
            if (!o.longFormat) {
                std::printf("%s%s\n", filePrefix.c_str(),
                            pcore::escapedText(pcore::xattr::shownName(name)).c_str());
                continue;
            }
            std::string value;
            if (const int error = pcore::xattr::readValueOf(fd, name, value)) {
                failures.fail(shown, error);
                continue;
            }
            printValue(filePrefix + linePart(pcore::xattr::shownName(name)) + ":" + (o.hex ? "" : " "),
                       value, o.hex);
        }
        return;
    case Action::print: {
        std::string value;
        if (const int error = pcore::xattr::readValueOf(fd, pcore::xattr::storedName(o.name), value)) {
            if (error == ENODATA)
                failures.fail(shown, error, "No such xattr: " + pcore::escapedText(o.name));
            else
                failures.fail(shown, error);
            return;
        }
        printValue(filePrefix, value, o.hex);
        return;
    }
    default:
        return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    tools::OperandGuard guard;
    if (!guard.take(argc, argv)) {
        usage("--held needs DEVICE:INODE");
        return tools::Failed;
    }
    Options o;
    o.resetFor = getuid();
    if (const std::string why = xattrtool::readArguments(std::vector<std::string_view>(argv + 1, argv + argc), o);
        !why.empty()) {
        usage(why.c_str());
        return tools::Failed;
    }
    const bool manyFiles = o.files.size() > 1 || o.recursive;
    // Changes keep the tree rules; listings and prints change nothing.
    const bool changes = o.action == Action::write || o.action == Action::remove || o.action == Action::clear;
    pcore::Walk how = changes ? tools::changingWalk(o.recursive, o.resetFor, failures)
                              : tools::readingWalk(o.recursive, failures);
    how.followOperands = !o.noFollow && !o.recursive;
    if (changes) {
        how.holds = [&o](const pcore::WalkItem &item) { return o.action == Action::write || hasWork(o, item); };
        how.visit = [&o](const pcore::WalkItem &item) { change(o, item); };
    } else {
        how.visit = [&o, manyFiles](const pcore::WalkItem &item) { show(o, item, manyFiles); };
    }
    tools::walkOperands(how, guard, failures, o.files.begin(), o.files.end());
    return failures.finish();
}
