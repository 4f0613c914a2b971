#include "update_engine/update_handoff.h"

#include "native/native_path.h"
#include "platform_core/descriptors.h"
#include "platform_core/plain_file.h"
#include "update_engine/archive_file.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_install.h"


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
pcore::UniqueFd checkedCopy(int source, int folder, const pcore::BytePath &folderPath, const std::string &name,
                            const QJsonObject &item, const QByteArray &fingerprintKey, QString &reason,
                            bool &failedCheck)
{
    failedCheck = false;
    int error = 0;
    const std::shared_ptr<ArchiveFile> copy = ArchiveFile::createIn(folder, folderPath / name, reason, error);
    if (!copy)
        return pcore::UniqueFd();
    if (!copy->writeFrom(source, reason)) {
        copy->discard();
        return pcore::UniqueFd();
    }
    if (!UpdateVerifier::validateDescriptor(copy->descriptor(), &item, fingerprintKey, reason, copy->name())) {
        copy->discard();
        failedCheck = true;
        return pcore::UniqueFd();
    }
    if (!copy->giveFinalName(reason))
        return pcore::UniqueFd();
    return pcore::copyDescriptor(copy->descriptor());
}

} // namespace

std::optional<pcore::BytePath> prepare(const QString &file, const QJsonObject &item,
                                       const QByteArray &fingerprintKey, QString &reason)
{
    const pcore::BytePath path = native::bytePath(file);
    const std::string name = path.name();
    const QString shownName = native::pathFromBytes(name);
    std::optional<UpdateFolders::Opened> folders = UpdateFolders::open(true, reason);
    if (!folders)
        return std::nullopt;
    const int updates = folders->updates.get();
    const QString inUpdates = native::pathFromBytes(folders->updatesPath / name);

    const pcore::PlainFile source = pcore::openPlainFile(path);
    if (!source.fd.valid()) {
        reason = QStringLiteral("\"%1\" doesn't exist.").arg(file);
        return std::nullopt;
    }
    const bool there = pcore::nameLeadsTo(updates, name.c_str(), source.st);
    // An archive saved elsewhere is installed from a copy in the private
    // folder, checked before it takes the archive's name there.
    pcore::UniqueFd fd;
    if (there) {
        fd = pcore::openPlainFileAt(updates, name).fd;
    } else {
        QString why;
        bool failedCheck = false;
        fd = checkedCopy(source.fd.get(), updates, folders->updatesPath, name, item, fingerprintKey, why, failedCheck);
        if (!fd.valid()) {
            reason = failedCheck ? why
                                 : QStringLiteral("\"%1\" cannot be copied into \"%2\" to be installed from there: "
                                                  "%3. Please install it by hand.")
                                       .arg(file, native::pathFromBytes(folders->updatesPath),
                                            why.endsWith(u'.') ? why.chopped(1) : why);
            return std::nullopt;
        }
    }

    // The checks read the descriptor of the very file whose path is handed on.
    struct stat st {};
    if (!fd.valid() || !pcore::plainFileStatus(fd.get(), st)) {
        reason = QStringLiteral("\"%1\" doesn't exist.").arg(inUpdates);
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        reason = QStringLiteral("\"%1\" can be changed by other users, so it is not installed. Please download the "
                                "update again.")
                     .arg(inUpdates);
        return std::nullopt;
    }
    if (there && !UpdateVerifier::validateDescriptor(fd.get(), &item, fingerprintKey, reason, shownName))
        return std::nullopt;
    if (!UpdateFolders::chainIsPrivate(updates, reason))
        return std::nullopt;
    const pcore::BytePath handed = pcore::realPathOf(updates) / name;
    if (!pcore::pathLeadsTo(handed, st)) {
        reason = QStringLiteral("\"%1\" was replaced while it was checked. Please download the update again.")
                     .arg(native::pathFromBytes(handed));
        return std::nullopt;
    }
    return handed;
}

} // namespace UpdateHandOff
