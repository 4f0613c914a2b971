/*
 * Wraps a part file created in the destination's folder and turns its faults and errno values into
 * sentences for the user. create opens the holding folder and hands its descriptor to createIn,
 * which makes the part file. writeFrom fills the file, giveFinalName renames and checks it, and
 * discard removes what is still this file's.
 */
#include "update_engine/archive_file.h"

#include "native/native_path.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::shared_ptr<ArchiveFile> ArchiveFile::create(const pcore::BytePath &destination, QString &error,
                                                 int &errorNumber)
{
    std::string name;
    const pcore::UniqueFd folder(pcore::openHoldingFolder(destination, name));
    if (!folder.valid()) {
        // errno is read at once, before any other call can overwrite it, and feeds both
        // errorNumber and the sentence.
        errorNumber = errno;
        error = faultText(pcore::PartFile::Fault::cannotCreate, errorNumber, native::pathFromBytes(destination));
        return nullptr;
    }
    // folder owns the folder descriptor and closes it when this function returns, after createIn
    // has made the part file in it.
    return createIn(folder.get(), destination, error, errorNumber);
}

std::shared_ptr<ArchiveFile> ArchiveFile::createIn(int folderFd, const pcore::BytePath &destination,
                                                   QString &error, int &errorNumber)
{
    std::shared_ptr<ArchiveFile> file(new ArchiveFile);
    file->m_destination = destination;
    pcore::PartFile::Fault fault = pcore::PartFile::Fault::none;
    file->m_file = pcore::PartFile::createIn(folderFd, destination.name(), fault, errorNumber);
    // On failure the half-made object is released with its shared pointer, and the sentence is
    // built from the fault PartFile reported.
    if (!file->m_file) {
        error = faultText(fault, errorNumber, native::pathFromBytes(destination));
        return nullptr;
    }
    return file;
}

QString ArchiveFile::faultText(pcore::PartFile::Fault fault, int errorNumber, const QString &destination)
{
    using Fault = pcore::PartFile::Fault;
    const QString part = destination + QStringLiteral(".part");
    // Every fault but none returns its own sentence, while none and any value outside the
    // enumeration reach the empty string below. For example, cannotCreate for "/dl/app.tgz" gives
    // "Cannot create "/dl/app.tgz.part": " followed by the system's text for errorNumber.
    switch (fault) {
    case Fault::none:
        break;
    case Fault::cannotCreate:
        return QStringLiteral("Cannot create \"%1\": %2").arg(part, errnoText(errorNumber));
    case Fault::inTheWay:
        return QStringLiteral("\"%1\" is in the way and is not a file.").arg(part);
    case Fault::cannotRemoveOld:
        // Only the system's text is given here, with no path.
        return errnoText(errorNumber);
    case Fault::finalIsFolder:
        return QStringLiteral("\"%1\" is a folder.").arg(destination);
    case Fault::cannotRename:
        return QStringLiteral("\"%1\": %2").arg(destination, errnoText(errorNumber));
    case Fault::changedMeanwhile:
        return changedMeanwhile(destination);
    }
    return QString();
}

ArchiveFile::~ArchiveFile() = default;

pcore::BytePath ArchiveFile::partPath() const
{
    return pcore::BytePath(m_destination.bytes() + ".part");
}

QString ArchiveFile::name() const
{
    return native::pathFromBytes(m_destination.name());
}

bool ArchiveFile::writeFrom(int source, QString &reason)
{
    // A nonzero result is an errno value. reason is left untouched on success.
    const int error = m_file->writeFrom(source);
    if (error != 0)
        reason = errnoText(error);
    return error == 0;
}

QString ArchiveFile::changedMeanwhile(const QString &destination)
{
    // %2 is the folder part of destination: "/srv/up/app.tgz" names "/srv/up".
    return QStringLiteral("\"%1\" was changed by someone else while the update was being saved there, so nothing "
                          "was kept under that name. Other users can change the files in \"%2\"; please save the "
                          "update in a folder of your own.")
        .arg(destination, QFileInfo(destination).path());
}

bool ArchiveFile::giveFinalName(QString &error)
{
    int errorNumber = 0;
    const pcore::PartFile::Fault fault = m_file->giveFinalName(errorNumber);
    if (fault == pcore::PartFile::Fault::none)
        return true;
    error = faultText(fault, errorNumber, native::pathFromBytes(m_destination));
    return false;
}

void ArchiveFile::discard()
{
    m_file->discard();
}
