#include "utilities/helper_folder.h"

#include <QFile>

#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

std::string helperFolderFor(const std::string &executableFolder)
{
    struct stat st {};
    const std::string helper = executableFolder + "/kthelper";
    if (::stat(helper.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return executableFolder;
    return std::filesystem::path(executableFolder + "/../libexec/tallowmere").lexically_normal().string();
}

QString helperFolderFor(const QString &executableFolder)
{
    return QFile::decodeName(helperFolderFor(QFile::encodeName(executableFolder).toStdString()).c_str());
}

std::string helperFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    const std::string exe(buf, static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    return helperFolderFor(slash == 0 ? std::string("/") : exe.substr(0, slash));
}
