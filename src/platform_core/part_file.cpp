#include "platform_core/part_file.h"

#include "platform_core/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pcore {

std::unique_ptr<PartFile> PartFile::createIn(int folderFd, const std::string &name, Fault &fault, int &error)
{
    std::unique_ptr<PartFile> file(new PartFile);
    fault = Fault::cannotCreate;
    file->m_folder.reset(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!file->m_folder.valid() || name.empty() || name == "." || name == ".."
        || name.find('/') != std::string::npos) {
        error = file->m_folder.valid() ? EISDIR : errno;
        return nullptr;
    }
    file->m_name = name;
    file->m_part = name + ".part";
    const int folder = file->m_folder.get();
    struct stat st {};
    if (::fstatat(folder, file->m_part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            fault = Fault::inTheWay;
            error = EEXIST;
            return nullptr;
        }
        if (::unlinkat(folder, file->m_part.c_str(), 0) != 0 && errno != ENOENT) {
            fault = Fault::cannotRemoveOld;
            error = errno;
            return nullptr;
        }
    }
    file->m_file.reset(
        ::openat(folder, file->m_part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file->m_file.valid()) {
        error = errno;
        return nullptr;
    }
    fault = Fault::none;
    error = 0;
    return file;
}

int PartFile::sync()
{
    return ::fsync(m_file.get()) == 0 ? 0 : errno;
}

int PartFile::writeFrom(int source)
{
    int failed = 0;
    const int readError = readChunks(source, 1 << 20, [this, &failed](const char *data, std::size_t size) {
        failed = writeAll(m_file.get(), std::string_view(data, size));
        return failed == 0;
    });
    if (readError != 0)
        return readError;
    return failed != 0 ? failed : sync();
}

bool PartFile::nameLeadsHere(const std::string &name) const
{
    struct stat mine {};
    return ::fstat(m_file.get(), &mine) == 0 && nameLeadsTo(m_folder.get(), name.c_str(), mine);
}

PartFile::Fault PartFile::giveFinalName(int &error)
{
    const int folder = m_folder.get();
    struct stat st {};
    if (::fstatat(folder, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        discard();
        return Fault::finalIsFolder;
    }
    if (::renameat(folder, m_part.c_str(), folder, m_name.c_str()) != 0) {
        error = errno;
        discard();
        return Fault::cannotRename;
    }
    if (!nameLeadsHere(m_name)) {
        // Someone else's file came in under the part name and went to the
        // final name with it: it was never checked, so it does not stay there.
        ::unlinkat(folder, m_name.c_str(), 0);
        return Fault::changedMeanwhile;
    }
    m_named = true;
    return Fault::none;
}

void PartFile::discard()
{
    const std::string &name = m_named ? m_name : m_part;
    if (nameLeadsHere(name))
        ::unlinkat(m_folder.get(), name.c_str(), 0);
}

FileMove moveFile(const BytePath &from, const BytePath &to, const FileCheck &check)
{
    FileMove move;
    const auto fail = [&move](FileMove::Fault fault, int error = 0) {
        move.fault = fault;
        move.error = error;
        return move;
    };
    // The source is held by its folder and its descriptor: what is renamed
    // or removed is reached from there, never through its path again.
    std::string sourceName;
    const UniqueFd sourceFolder(openHoldingFolder(from, sourceName));
    const PlainFile source = sourceFolder.valid() ? openPlainFileAt(sourceFolder.get(), sourceName) : PlainFile();
    if (!source.fd.valid())
        return fail(FileMove::Fault::sourceNotThere);
    std::string name;
    const UniqueFd folder(openHoldingFolder(to, name));
    if (!folder.valid())
        return fail(FileMove::Fault::cannotHoldTarget, errno);
    // On the same file system the file itself moves, checked before; on
    // another one its copy is checked.
    struct stat target {};
    const bool sameDisk = ::fstat(folder.get(), &target) == 0 && target.st_dev == source.st.st_dev;
    if (sameDisk && check && !check(source.fd.get()))
        return fail(FileMove::Fault::checkRefused);
    if (sameDisk && ::renameat(sourceFolder.get(), sourceName.c_str(), folder.get(), name.c_str()) == 0) {
        if (nameLeadsTo(folder.get(), name.c_str(), source.st))
            return move;
        // Another file went under the name: it was never checked.
        ::unlinkat(folder.get(), name.c_str(), 0);
        return fail(FileMove::Fault::changedMeanwhile);
    }
    if (sameDisk && errno != EXDEV)
        return fail(FileMove::Fault::cannotRename, errno);
    // Another file system: a copy made beside the target, checked through
    // its descriptor, takes its place; then the source goes.
    int error = 0;
    const std::unique_ptr<PartFile> copy = PartFile::createIn(folder.get(), name, move.part, error);
    if (!copy)
        return fail(FileMove::Fault::partFault, error);
    error = copy->writeFrom(source.fd.get());
    if (error == 0 && ::fchmod(copy->descriptor(), source.st.st_mode & 07777) != 0)
        error = errno;
    if (error != 0) {
        copy->discard();
        return fail(FileMove::Fault::cannotCopy, error);
    }
    if (check && !check(copy->descriptor())) {
        copy->discard();
        return fail(FileMove::Fault::checkRefused);
    }
    move.part = copy->giveFinalName(error);
    if (move.part != PartFile::Fault::none)
        return fail(FileMove::Fault::partFault, error);
    // The source goes only while its name still leads to the file copied.
    if (nameLeadsTo(sourceFolder.get(), sourceName.c_str(), source.st)
        && ::unlinkat(sourceFolder.get(), sourceName.c_str(), 0) == 0)
        return move;
    copy->discard();
    return fail(FileMove::Fault::sourceKept);
}

} // namespace pcore
