#include "native/user_folders.h"

#include "native/native_path.h"

#include <QDir>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace native {

namespace {

// The folder an environment variable names, byte for byte, when it is an
// absolute path; else the fallback under the home folder.
QString folderFromEnvironment(const char *name, const char *underHome)
{
    const QString set = pathFromBytes(qgetenv(name));
    if (set.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(set);
    return homeFolder() + QLatin1Char('/') + QLatin1String(underHome);
}

} // namespace

QString homeFolder()
{
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        if (const passwd *entry = ::getpwuid(::getuid()))
            home = entry->pw_dir;
    }
    if (home.isEmpty())
        return QDir::rootPath();
    return QDir::cleanPath(pathFromBytes(home));
}

QString applicationDataFolder()
{
    return folderFromEnvironment("XDG_DATA_HOME", ".local/share");
}

QString cachesFolder()
{
    return folderFromEnvironment("XDG_CACHE_HOME", ".cache");
}

QString stateFolder()
{
    return folderFromEnvironment("XDG_STATE_HOME", ".local/state");
}

QString configFolder()
{
    return folderFromEnvironment("XDG_CONFIG_HOME", ".config");
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace native
