#include "platform_core/set_id_programs.h"

#include "platform_core/private_names.h"

namespace pcore {

namespace {

// Whether a leading part of the path, shorter than the whole, ends with the
// whole names of `place`.
bool below(std::string_view path, std::string_view place)
{
    for (std::size_t at = path.find(place); at != std::string_view::npos; at = path.find(place, at + 1)) {
        const std::size_t end = at + place.size();
        if ((at == 0 || path[at - 1] == '/') && end < path.size() && path[end] == '/' &&
            path.find_first_not_of('/', end) != std::string_view::npos)
            return true;
    }
    return false;
}

bool isRootOrSystem(uid_t id)
{
    return id == 0 || isSystemId(id);
}

} // namespace

bool isInProgramPlace(std::string_view path)
{
    for (const std::string_view place : {"usr/bin", "usr/sbin", "usr/lib", "usr/libexec", "usr/games"})
        if (below(path, place))
            return true;
    return false;
}

bool isSoundProgramFolder(const struct stat &folder)
{
    return S_ISDIR(folder.st_mode) && isRootOrSystem(folder.st_uid) &&
           (folder.st_mode & S_IRWXU) == S_IRWXU &&
           (folder.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID | S_ISVTX)) == 0;
}

mode_t keptSetIdBits(const struct stat &program, bool soundFolder, std::string_view path)
{
    mode_t bits = program.st_mode & (S_ISUID | S_ISGID);
    if (bits == 0 || !soundFolder || !S_ISREG(program.st_mode) || (program.st_mode & S_IXUSR) == 0 ||
        (program.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) != 0 || !isRootOrSystem(program.st_uid))
        return 0;
    if (program.st_gid == 0 || !isSystemGroup(program.st_gid))
        bits &= ~S_ISGID;
    if (bits == 0 || !isInProgramPlace(path))
        return 0;
    return bits;
}

mode_t setIdProgramMode(mode_t before, mode_t kept)
{
    constexpr mode_t readAndRun = S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    return S_IRWXU | (before & readAndRun) | (kept & (S_ISUID | S_ISGID));
}

} // namespace pcore
