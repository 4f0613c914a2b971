/*
 * Finds the folder of the helper programs: beside the executable when one is there, else the
 * libexec folder of the installed layout.
 */
#include "utilities/helper_folder.h"

#include "native/native_path.h"


#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

std::string helperFolderFor(const std::string &executableFolder)
{
    struct stat st {};
    const std::string helper = executableFolder + "/kthelper";
    // stat follows links, so a link to a regular file counts; a folder named kthelper does not.
    if (::stat(helper.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return executableFolder;
    // lexically_normal folds the "..": "/opt/t/bin" gives "/opt/t/libexec/tallowmere", without
    // looking at the disk.
    return std::filesystem::path(executableFolder + "/../libexec/tallowmere").lexically_normal().string();
}

QString helperFolderFor(const QString &executableFolder)
{
    return native::pathFromBytes(helperFolderFor(native::pathBytes(executableFolder).toStdString()));
}
