// What happens to a downloaded update archive: its verification against the
// chosen update item (size "c" and keyed fingerprint "h"), the marks of a
// download, and its hand-off to the desktop's package installer.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// The archive checks, in their order: present, exists, readable, not empty,
// the size of "c", a fingerprint that can be computed, the fingerprint "h".
// The fingerprint key is the caller's (a check's settings).
class UpdateVerifier {
public:
    // Base64, in lines of at most 76 characters, of the HMAC-SHA-256 of the
    // file's contents with the fingerprint key, read in chunks. False with
    // reason "Unable to read the file: <number> <message>" when it cannot be read.
    static bool createFileHASH(const QString &file, const QByteArray &key, QString &fingerprint, QString &reason);
    // Equal texts, compared in constant time for texts of equal length.
    static bool fingerprintsMatch(const QString &a, const QString &b);

    // Runs the checks against the item; the first that fails writes its
    // reason and answers false. Reasons name the file by shownPath (its
    // native path) and that path's file name; by default the file itself.
    // Without an item only the file checks run, and the answer is false
    // with the reason "No update is chosen to compare \"<name>\" with.".
    static bool validate(const std::optional<QString> &file, const QJsonObject *item, const QByteArray &key,
                         QString &reason, const QString &shownPath = QString());
    // The same checks on an open file (read from its start); name is the
    // file name the reasons give.
    static bool validateDescriptor(int fd, const QJsonObject *item, const QByteArray &key, QString &reason,
                                   const QString &name);
};

// The desktop side of an archive: its type, its download marks, opening it.
class UpdateInstaller {
public:
    // True only for a Debian package, both by name (*.deb) and by contents.
    static bool isDebianPackage(const QString &file);
    // The desktop's description of the file's type ("Zip archive", ...).
    static QString typeDescription(const QString &file);

    // Marks the file as a download of this program from the address:
    // user.com.apple.quarantine ("0083;<hex seconds>;<program name>;<UUID>",
    // the form the item inspection reads) and user.xdg.origin.url. False,
    // with error and recovery set, when the file system refuses.
    static bool markAsDownload(const QString &file, const QString &originURL, QString &error,
                               QString &recovery);
    // The same marks on the file an open descriptor holds.
    static bool markAsDownload(int fd, const QString &originURL, QString &error, QString &recovery);

    // Opens the file with the desktop's package installer (xdg-open). False
    // with error set when it cannot be started. Tests replace the opener;
    // an empty function restores xdg-open.
    using Opener = std::function<bool(const QString &file, QString &error)>;
    static bool open(const QString &file, QString &error);
    static void setOpener(Opener opener);

    // Moves the file to the destination (rename, or copy and remove across
    // file systems); an existing destination file is replaced. The file is
    // the one opened at from: check, when given, reads it (or its copy)
    // through its descriptor before it takes the destination's name, and
    // the move counts only when that name then leads to it. False with
    // error set when it could not be done: the file then stays where it was.
    using Check = std::function<bool(int fd, QString &reason)>;
    static bool moveFile(const QString &from, const QString &to, QString &error, const Check &check = {});
};
