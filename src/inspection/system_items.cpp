/*
 * Decides whether a path belongs to the operating system. It compares the path's resolved form
 * with a list of top folders that match exactly and a list of system trees that match at any
 * depth.
 */
#include "inspection/system_items.h"

#include "inspection/volume_info.h"

#include <QStringList>

namespace inspection {

namespace {

bool atOrUnder(const QString &path, const QString &folder)
{
    // Requiring "/" after the folder keeps similar names apart: "/usr" matches "/usr/bin" but not
    // "/usrdata".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool isSystemItem(const QString &path)
{
    static const QStringList trees = {
        QStringLiteral("/bin"), QStringLiteral("/boot"), QStringLiteral("/dev"), QStringLiteral("/etc"),
        QStringLiteral("/lib"), QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
        QStringLiteral("/proc"), QStringLiteral("/run"), QStringLiteral("/sbin"), QStringLiteral("/sys"),
        QStringLiteral("/usr"), QStringLiteral("/var/lib"), QStringLiteral("/var/log"),
        QStringLiteral("/var/cache"), QStringLiteral("/var/spool"), QStringLiteral("/var/mail"),
    };
    static const QStringList topFolders = {
        QStringLiteral("/"), QStringLiteral("/var"), QStringLiteral("/home"), QStringLiteral("/opt"),
        QStringLiteral("/srv"), QStringLiteral("/mnt"), QStringLiteral("/media"),
    };
    const QString resolved = resolvedItemPath(path);
    // Top folders match only themselves: "/home" is a system item, while "/home/x" is not.
    if (topFolders.contains(resolved))
        return true;
    // This check runs before the tree loop. Without it, "/usr/local/bin" would count as a system
    // item because it lies under "/usr". "/usr/local" itself also gives false here.
    if (atOrUnder(resolved, QStringLiteral("/usr/local")))
        return false;
    for (const QString &tree : trees) {
        if (atOrUnder(resolved, tree))
            return true;
    }
    return false;
}

} // namespace inspection
