#include "update_engine/archive_file.h"

#include "native/native_path.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::shared_ptr<ArchiveFile> ArchiveFile::create(const QString &destination, QString &error, int &errorNumber)
{
    std::string name;
    const pcore::UniqueFd folder(
        pcore::openHoldingFolder(pcore::BytePath(native::pathBytes(destination).toStdString()), name));
    if (!folder.valid()) {
        errorNumber = errno;
        error = QStringLiteral("Cannot create \"%1.part\": %2").arg(destination, errnoText(errorNumber));
        return nullptr;
    }
    return createIn(folder.get(), destination, error, errorNumber);
}

std::shared_ptr<ArchiveFile> ArchiveFile::createIn(int folderFd, const QString &destination, QString &error,
                                                   int &errorNumber)
{
    std::shared_ptr<ArchiveFile> file(new ArchiveFile);
    file->m_destination = destination;
    const QString part = file->partPath();
    const QByteArray name = native::pathBytes(QFileInfo(destination).fileName());
    file->m_folder.reset(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!file->m_folder.valid() || name.isEmpty() || name == "." || name == "..") {
        errorNumber = file->m_folder.valid() ? EISDIR : errno;
        error = QStringLiteral("Cannot create \"%1\": %2").arg(part, errnoText(errorNumber));
        return nullptr;
    }
    file->m_name = name;
    file->m_part = name + ".part";
    const int folder = file->m_folder.get();
    struct stat st {};
    if (::fstatat(folder, file->m_part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errorNumber = EEXIST;
            error = QStringLiteral("\"%1\" is in the way and is not a file.").arg(part);
            return nullptr;
        }
        if (::unlinkat(folder, file->m_part.constData(), 0) != 0 && errno != ENOENT) {
            errorNumber = errno;
            error = errnoText(errorNumber);
            return nullptr;
        }
    }
    file->m_file.reset(
        ::openat(folder, file->m_part.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file->m_file.valid()) {
        errorNumber = errno;
        error = QStringLiteral("Cannot create \"%1\": %2").arg(part, errnoText(errorNumber));
        return nullptr;
    }
    errorNumber = 0;
    return file;
}

ArchiveFile::~ArchiveFile() = default;

QString ArchiveFile::partPath() const
{
    return m_destination + QStringLiteral(".part");
}

QString ArchiveFile::name() const
{
    return QFileInfo(m_destination).fileName();
}

bool ArchiveFile::sync(int &errorNumber)
{
    errorNumber = ::fsync(m_file.get()) == 0 ? 0 : errno;
    return errorNumber == 0;
}

bool ArchiveFile::writeFrom(int source, QString &reason)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(source, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        bool ok = got > 0;
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(m_file.get(), buffer.constData() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += ok ? put : 0;
        }
        if (!ok) {
            reason = errnoText(errno);
            return false;
        }
    }
    int error = 0;
    if (!sync(error)) {
        reason = errnoText(error);
        return false;
    }
    return true;
}

QString ArchiveFile::changedMeanwhile(const QString &destination)
{
    return QStringLiteral("\"%1\" was changed by someone else while the update was being saved there, so nothing "
                          "was kept under that name. Other users can change the files in \"%2\"; please save the "
                          "update in a folder of your own.")
        .arg(destination, QFileInfo(destination).path());
}

bool ArchiveFile::nameLeadsHere(const QByteArray &name) const
{
    struct stat mine {};
    struct stat there {};
    return ::fstat(m_file.get(), &mine) == 0
           && ::fstatat(m_folder.get(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
           && there.st_dev == mine.st_dev && there.st_ino == mine.st_ino;
}

bool ArchiveFile::giveFinalName(QString &error)
{
    const int folder = m_folder.get();
    struct stat st {};
    if (::fstatat(folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        error = QStringLiteral("\"%1\" is a folder.").arg(m_destination);
        discard();
        return false;
    }
    if (::renameat(folder, m_part.constData(), folder, m_name.constData()) != 0) {
        error = QStringLiteral("\"%1\": %2").arg(m_destination, errnoText(errno));
        discard();
        return false;
    }
    if (!nameLeadsHere(m_name)) {
        // Someone else's file came in under the part name and went to the
        // final name with it: it was never checked, so it does not stay there.
        ::unlinkat(folder, m_name.constData(), 0);
        error = changedMeanwhile(m_destination);
        return false;
    }
    m_named = true;
    return true;
}

void ArchiveFile::discard()
{
    const QByteArray &name = m_named ? m_name : m_part;
    if (nameLeadsHere(name))
        ::unlinkat(m_folder.get(), name.constData(), 0);
}
