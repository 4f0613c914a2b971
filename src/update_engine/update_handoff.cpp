#include "update_engine/update_handoff.h"

#include "native/native_path.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_install.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateHandOff {

namespace {

bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies everything the source descriptor reads into a new file "name" of
// the folder (replacing a plain file of that name), through a part file.
bool copyInto(int source, int folder, const QByteArray &name, QString &reason)
{
    const QByteArray part = name + ".part";
    ::unlinkat(folder, part.constData(), 0);
    pcore::UniqueFd out(::openat(folder, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(source, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        ok = got >= 0;
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out.get(), buffer.constData() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += ok ? put : 0;
        }
        if (!ok || got == 0)
            break;
    }
    if (!ok || ::fsync(out.get()) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlinkat(folder, part.constData(), 0);
        return false;
    }
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        reason = QStringLiteral("another item is in the way");
        ::unlinkat(folder, part.constData(), 0);
        return false;
    }
    if (::renameat(folder, part.constData(), folder, name.constData()) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlinkat(folder, part.constData(), 0);
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> prepare(const QString &file, const QJsonObject &item, const QByteArray &fingerprintKey,
                               QString &reason)
{
    const QString name = QFileInfo(file).fileName();
    std::optional<UpdateFolders::Held> folders = UpdateFolders::open(true, reason);
    if (!folders)
        return std::nullopt;
    const int updates = folders->updates.get();
    const QByteArray nameBytes = native::pathBytes(name);

    pcore::UniqueFd source(::open(native::pathBytes(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat sourceStat {};
    if (!source.valid() || ::fstat(source.get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
        reason = QStringLiteral("\"%1\" doesn't exist.").arg(file);
        return std::nullopt;
    }
    struct stat inFolder {};
    const bool there = ::fstatat(updates, nameBytes.constData(), &inFolder, AT_SYMLINK_NOFOLLOW) == 0
                       && sameItem(inFolder, sourceStat);
    // An archive saved elsewhere is installed from a copy in the private folder.
    if (!there && !copyInto(source.get(), updates, nameBytes, reason)) {
        reason = QStringLiteral("\"%1\" cannot be copied into \"%2\" to be installed from there: %3. Please install "
                                "it by hand.")
                     .arg(file, folders->updatesPath, reason);
        return std::nullopt;
    }

    // The checks read the descriptor of the very file whose path is handed on.
    pcore::UniqueFd fd(::openat(updates, nameBytes.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = QStringLiteral("\"%1\" doesn't exist.").arg(folders->updatesPath + u'/' + name);
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        reason = QStringLiteral("\"%1\" can be changed by other users, so it is not installed. Please download the "
                                "update again.")
                     .arg(folders->updatesPath + u'/' + name);
        return std::nullopt;
    }
    if (!UpdateVerifier::validateDescriptor(fd.get(), &item, fingerprintKey, reason, name))
        return std::nullopt;
    if (!UpdateFolders::chainIsPrivate(updates, reason))
        return std::nullopt;
    const QString handed = native::pathFromBytes(pcore::realPathOf(updates)) + u'/' + name;
    struct stat atPath {};
    if (::lstat(native::pathBytes(handed).constData(), &atPath) != 0 || !sameItem(atPath, st)) {
        reason = QStringLiteral("\"%1\" was replaced while it was checked. Please download the update again.")
                     .arg(handed);
        return std::nullopt;
    }
    return handed;
}

} // namespace UpdateHandOff
