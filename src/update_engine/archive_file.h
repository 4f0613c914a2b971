// ArchiveFile: an update archive as this program writes it into a folder.
// The folder is opened once; the file is created in it under a part name of
// this program's ("<name>.part", never through a link; an old part file is
// replaced), and written, read back, checked and marked only through the
// descriptor it was created with. It gets its final name last, and counts as
// saved only when that name then leads to this very file: in a folder that
// others may change, a name seen a moment ago proves nothing.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/part_file.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ArchiveFile {
public:
    // Opens the folder of destination and creates the part file in it.
    // Nothing, with error (a sentence) and errorNumber set, when it cannot.
    static std::shared_ptr<ArchiveFile> create(const pcore::BytePath &destination, QString &error,
                                               int &errorNumber);
    // The same in a folder already held (its descriptor is duplicated);
    // destination is the path the folder's name for it gives.
    static std::shared_ptr<ArchiveFile> createIn(int folderFd, const pcore::BytePath &destination, QString &error,
                                                 int &errorNumber);
    // Closes the file; removes nothing (see discard).
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile &) = delete;
    ArchiveFile &operator=(const ArchiveFile &) = delete;

    // The file, open for reading and writing.
    int descriptor() const { return m_file->descriptor(); }
    const pcore::BytePath &destination() const { return m_destination; }
    // "<destination>.part", the name the file has until giveFinalName.
    pcore::BytePath partPath() const;
    // The file name of destination, as shown.
    QString name() const;

    // Writes everything the source descriptor reads from where it stands,
    // and puts it on disk; false with reason set when a read or write fails.
    bool writeFrom(int source, QString &reason);
    // Renames the part file to the final name (replacing what stood there)
    // and checks that the name then leads to this file. False with error set
    // when it does not: whatever took the name's place is removed then, so
    // nothing unchecked is left under it.
    bool giveFinalName(QString &error);
    // Removes the part name while it leads to this file; once named, the
    // final name likewise (nothing else is ever removed).
    void discard();

    // The sentence for a destination whose name led to another file once
    // named: "... was changed by someone else ...".
    static QString changedMeanwhile(const QString &destination);
    // The sentence for a fault of the part file of destination.
    static QString faultText(pcore::PartFile::Fault fault, int errorNumber, const QString &destination);

private:
    ArchiveFile() = default;

    std::unique_ptr<pcore::PartFile> m_file; // in the destination's folder, held
    pcore::BytePath m_destination;
};
