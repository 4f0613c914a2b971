#include "reset_helper/fs_cartographer.h"

#include "reset_helper/console_app.h"
#include "platform_core/held_folder.h"
#include "platform_core/tree_rules.h"
#include "reset_helper/ticks.h"
#include "utilities/number_format.h"
#include "utilities/types.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct ZBFSCartographerv6::Entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
    itemTypeValues kind = itemTypeValues::regularFile;
    std::string error;
};

namespace {

std::string joinPath(const std::string &folder, std::string_view name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

unsigned char typeFromMode(mode_t mode)
{
    if (S_ISDIR(mode)) return DT_DIR;
    if (S_ISLNK(mode)) return DT_LNK;
    if (S_ISREG(mode)) return DT_REG;
    if (S_ISFIFO(mode)) return DT_FIFO;
    if (S_ISCHR(mode)) return DT_CHR;
    if (S_ISBLK(mode)) return DT_BLK;
    if (S_ISSOCK(mode)) return DT_SOCK;
    return DT_UNKNOWN;
}

// Reads up to four bytes; false with errno set on a read error.
bool readHead(int fd, unsigned char *buf, size_t &got)
{
    got = 0;
    while (got < 4) {
        const ssize_t n = ::read(fd, buf + got, 4 - got);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
    return true;
}

// Whether the open folder lies inside a private folder (any of its names is one).
bool isInsidePrivateFolder(int folderFd)
{
    char buf[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(folderFd)).c_str(), buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf))
        return false;
    const std::string_view path(buf, static_cast<std::size_t>(n));
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (isPrivateFolderName(path.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

ZBFSCartographerv6::ZBFSCartographerv6() : m_database(std::make_unique<Database>())
{
    if (m_database->isOpen() &&
        m_database->execute("CREATE TABLE files ( id INTEGER PRIMARY KEY, actualPath TEXT, "
                            "itemType INTEGER, depth INTEGER, permissions TEXT, folder INTEGER );")) {
        m_insert = m_database->prepare("INSERT INTO files (id, actualPath, itemType, depth, permissions, folder) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
    }
}

ZBFSCartographerv6::~ZBFSCartographerv6() = default;

bool ZBFSCartographerv6::read(const std::string &path)
{
    std::string name;
    const int fd = pcore::openHoldingFolder(pcore::BytePath(path), name);
    if (fd < 0)
        return false;
    read(fd, name, path);
    return true;
}

void ZBFSCartographerv6::read(int folderFd, const std::string &name, const std::string &path)
{
    const std::int64_t anchor = m_folders.holdAnchor(folderFd, name);
    startedRead();
    lastUpdateItem = currentTicks();
    m_keepPrivate = isInsidePrivateFolder(folderFd);
    if (m_keepPrivate)
        keptPrivate(path);
    m_database->execute("BEGIN;");
    struct stat st {};
    const bool found = fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    m_device = st.st_dev;
    if (found && S_ISDIR(st.st_mode)) {
        mapFolder(folderFd, name, path, anchor, -1);
    } else {
        const unsigned char type = found ? typeFromMode(st.st_mode) : static_cast<unsigned char>(DT_UNKNOWN);
        Entry entry = classify(folderFd, name.c_str(), name, type, path);
        if (!entry.error.empty())
            Error(entry.error);
        addRow(path, entry.kind, 0, anchor);
        testProgress();
    }
    m_database->execute("COMMIT;");
    completedRead();
}

void ZBFSCartographerv6::mapFolder(int parentFd, const std::string &name, const std::string &path,
                                   std::int64_t parent, std::int64_t depth)
{
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    pcore::Examined seen;
    const bool examined = fd >= 0 && pcore::examine(fd, "", false, seen) == 0;
    // Below the mapped item, another filesystem is left alone.
    if (examined && depth >= 0 && pcore::TreeGuard({}, m_device).isMountPoint(seen.st, seen.mountRoot)) {
        close(fd);
        leftAlone(pcore::leftAloneLine(pcore::LeftAlone::mountPoint, pcore::BytePath(path)));
        return;
    }
    const bool outerPrivate = m_keepPrivate;
    if (!outerPrivate && isPrivateFolderName(name)) {
        m_keepPrivate = true;
        keptPrivate(path);
    }
    const std::int64_t id = addRow(path, itemTypeValues::folder, depth, parent);
    if (!examined) {
        if (fd >= 0)
            close(fd);
        Error("Can't map contents of \"" + path + "\".");
        testProgress();
    } else {
        m_folders.addFolder(id, parent, seen.st.st_dev, seen.st.st_ino, name);
        mread(fd, path, id, depth + 1);
    }
    m_keepPrivate = outerPrivate;
}

void ZBFSCartographerv6::mread(int fd, const std::string &folder, std::int64_t id, std::int64_t depth)
{
    // The names are read straight from the folder descriptor into one buffer
    // kept for the whole walk (a tree has many folders, most of them small).
    static std::vector<char> buffer(64 * 1024);
    std::vector<Entry> entries;
    for (;;) {
        const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A listing cut short by an error is never taken for the whole folder.
            Error("Can't map contents of \"" + folder + "\".");
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            at += d->d_reclen;
            const std::string_view name(d->d_name);
            if (name == "." || name == "..")
                continue;
            Entry e;
            e.name = name;
            e.type = d->d_type;
            entries.push_back(std::move(e));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    for (Entry &e : entries) {
        Entry verdict = classify(fd, e.name.c_str(), e.name, e.type, joinPath(folder, e.name));
        e.type = verdict.type;
        e.kind = verdict.kind;
        e.error = std::move(verdict.error);
    }

    for (Entry &e : entries) {
        const std::string path = joinPath(folder, e.name);
        if (!e.error.empty())
            Error(e.error);
        if (e.kind == itemTypeValues::folder)
            mapFolder(fd, e.name, path, id, depth);
        else
            addRow(path, e.kind, depth, id);
        std::string().swap(e.name);
    }
    close(fd);
    testProgress();
}

ZBFSCartographerv6::Entry ZBFSCartographerv6::classify(int dirFd, const char *at, std::string_view name,
                                                       unsigned char type, const std::string &path)
{
    Entry e;
    struct stat st {};
    bool haveStat = false;
    if (type == DT_UNKNOWN && fstatat(dirFd, at, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        haveStat = true;
        type = typeFromMode(st.st_mode);
    }
    e.type = type;
    if (type == DT_DIR) {
        e.kind = itemTypeValues::folder;
        return e;
    }
    if (type == DT_LNK) {
        e.kind = itemTypeValues::alias;
        return e;
    }

    bool anyExecuteBit = false;
    if (TAV2020::nameExtension(name).empty()) {
        if (!haveStat && fstatat(dirFd, at, &st, AT_SYMLINK_NOFOLLOW) == 0)
            haveStat = true;
        anyExecuteBit = haveStat && (st.st_mode & 0111) != 0;
    }
    const TypeVerdict verdict =
        verdictForType(TAV2020::UTIForEntry(name, TAV2020::EntryKind::file, anyExecuteBit));
    e.kind = verdict.kind;
    if (!verdict.contentDecides)
        return e;
    // Only regular files are opened: special files stay as they are.
    if (type != DT_REG && type != DT_UNKNOWN)
        return e;

    const int fd = openat(dirFd, at, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EIO)
            e.error = "Unable to read contents of file (" + std::to_string(EIO) + ") \"" + path + "\".";
        else
            e.error = "Unable to determine file type for " + path;
        return e;
    }
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        unsigned char head[4];
        size_t got = 0;
        if (!readHead(fd, head, got)) {
            const int error = errno;
            e.error = "Unable to read contents of file (" + std::to_string(error) + ") \"" + path + "\".";
        }
        else
            e.kind = kindForContent(head, got);
    }
    close(fd);
    return e;
}

std::int64_t ZBFSCartographerv6::addRow(const std::string &path, itemTypeValues kind, std::int64_t depth,
                                       std::int64_t folder)
{
    if (!m_insert.valid())
        throw std::runtime_error("Database Error: " + m_database->lastError());
    m_insert.reset();
    m_insert.bind(1, count);
    m_insert.bind(2, path);
    m_insert.bind(3, static_cast<std::int64_t>(kind));
    m_insert.bind(4, depth);
    m_insert.bind(5, std::string_view(permissionsFor(kind, m_keepPrivate)));
    m_insert.bind(6, folder);
    m_insert.step();
    if (m_insert.failed())
        throw std::runtime_error("Database Error: " + m_database->lastError());
    return count++;
}

void ZBFSCartographerv6::testProgress()
{
    if (currentTicks() - lastUpdateItem > 120) {
        updateProgress();
        lastUpdateItem = currentTicks();
    }
}

void ktScanner::updateProgress()
{
    m_app.updateStatus("Scanned " + TAV2020::formatNumber(static_cast<double>(count),
                                                          "###,###,###,###,###,###,###") + "...");
}

void ktScanner::Error(const std::string &message)
{
    m_app.reportError(message);
}

void ktScanner::keptPrivate(const std::string &path)
{
    m_app.print("Kept private: " + path + " (folders and programs 700, files 600)");
}

void ktScanner::leftAlone(const std::string &line)
{
    m_app.print(line);
}
