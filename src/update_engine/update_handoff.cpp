#include "update_engine/update_handoff.h"

#include "native/native_path.h"
#include "platform_core/descriptors.h"
#include "platform_core/plain_file.h"
#include "update_engine/archive_file.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_install.h"

#include <QFileInfo>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateHandOff {

namespace {

// A copy of the source as the file "name" of the held folder, checked
// against the item before it gets that name; its descriptor, or nothing
// with reason set (no copy is left behind then). failedCheck tells a copy
// that is not the update from one that could not be made.
pcore::UniqueFd checkedCopy(int source, int folder, const QString &folderPath, const QString &name,
                            const QJsonObject &item, const QByteArray &fingerprintKey, QString &reason,
                            bool &failedCheck)
{
    failedCheck = false;
    int error = 0;
    const std::shared_ptr<ArchiveFile> copy = ArchiveFile::createIn(folder, folderPath + u'/' + name, reason, error);
    if (!copy)
        return pcore::UniqueFd();
    if (!copy->writeFrom(source, reason)) {
        copy->discard();
        return pcore::UniqueFd();
    }
    if (!UpdateVerifier::validateDescriptor(copy->descriptor(), &item, fingerprintKey, reason, name)) {
        copy->discard();
        failedCheck = true;
        return pcore::UniqueFd();
    }
    if (!copy->giveFinalName(reason))
        return pcore::UniqueFd();
    return pcore::copyDescriptor(copy->descriptor());
}

} // namespace

std::optional<QString> prepare(const QString &file, const QJsonObject &item, const QByteArray &fingerprintKey,
                               QString &reason)
{
    const QString name = QFileInfo(file).fileName();
    std::optional<UpdateFolders::Opened> folders = UpdateFolders::open(true, reason);
    if (!folders)
        return std::nullopt;
    const int updates = folders->updates.get();
    const std::string nameBytes = native::bytePath(name).bytes();

    const pcore::PlainFile source = pcore::openPlainFile(native::bytePath(file));
    if (!source.fd.valid()) {
        reason = QStringLiteral("\"%1\" doesn't exist.").arg(file);
        return std::nullopt;
    }
    const bool there = pcore::nameLeadsTo(updates, nameBytes.c_str(), source.st);
    // An archive saved elsewhere is installed from a copy in the private
    // folder, checked before it takes the archive's name there.
    pcore::UniqueFd fd;
    if (there) {
        fd = pcore::openPlainFileAt(updates, nameBytes).fd;
    } else {
        QString why;
        bool failedCheck = false;
        fd = checkedCopy(source.fd.get(), updates, folders->updatesPath, name, item, fingerprintKey, why, failedCheck);
        if (!fd.valid()) {
            reason = failedCheck ? why
                                 : QStringLiteral("\"%1\" cannot be copied into \"%2\" to be installed from there: "
                                                  "%3. Please install it by hand.")
                                       .arg(file, folders->updatesPath, why.endsWith(u'.') ? why.chopped(1) : why);
            return std::nullopt;
        }
    }

    // The checks read the descriptor of the very file whose path is handed on.
    struct stat st {};
    if (!fd.valid() || !pcore::plainFileStatus(fd.get(), st)) {
        reason = QStringLiteral("\"%1\" doesn't exist.").arg(folders->updatesPath + u'/' + name);
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        reason = QStringLiteral("\"%1\" can be changed by other users, so it is not installed. Please download the "
                                "update again.")
                     .arg(folders->updatesPath + u'/' + name);
        return std::nullopt;
    }
    if (there && !UpdateVerifier::validateDescriptor(fd.get(), &item, fingerprintKey, reason, name))
        return std::nullopt;
    if (!UpdateFolders::chainIsPrivate(updates, reason))
        return std::nullopt;
    const QString handed = native::pathFromBytes(pcore::realPathOf(updates)) + u'/' + name;
    if (!pcore::pathLeadsTo(native::bytePath(handed), st)) {
        reason = QStringLiteral("\"%1\" was replaced while it was checked. Please download the update again.")
                     .arg(handed);
        return std::nullopt;
    }
    return handed;
}

} // namespace UpdateHandOff
