// NSUserDefaults: the application's preferences, typed property-list values
// by key.
//
// The standard store belongs to the main bundle's identifier and lives in
// $XDG_CONFIG_HOME/<name>/<name>.conf (~/.config when the variable is unset),
// <name> being the identifier's last part, in the INI form of
// native/user_defaults_file.h. Changes are written atomically, coalesced to
// one write per event-loop pass, and at quit (without an event loop: at once).
// Reading the file at start-up:
//  - missing or empty file: no values, nothing logged for a missing one;
//    a missing file is made from the earlier file when one is given and
//    exists (an XML property list, $XDG_CONFIG_HOME/<bundle id>.plist for
//    the standard store) and belongs to this user: its values are written
//    to the new file at once and the earlier file is removed only then;
//  - a file that is not of its form (or an earlier file that is no
//    property-list dictionary): it is renamed to "<file>.corrupt" (an older
//    one gets replaced), logged, and the store starts empty;
//  - a file that exists but cannot be read: logged, and the store never
//    writes over it during this run.
// Each of these troubles, and a write that fails, is also kept as a
// FileTrouble (the first of each kind), for the program to tell the user.
// Values set are deep-copied; values that are no property list are refused.
// Lookups fall back to the registration domain (registerDefaults).
#pragma once

#include "native/containers.h"

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace native {

class NSUserDefaults : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    // Something that went wrong with the file, and what the store did.
    struct FileTrouble {
        enum class Kind {
            setAside,          // not of its form: moved to `aside`, the store started empty
            notSetAside,       // not of its form and it could not be moved: left, no writes this run
            unreadable,        // could not be read: left as it is, no writes this run
            earlierUnreadable, // the earlier file could not be read: it stays, the store started empty
            notWritten,        // a write failed: the file keeps what it held
        };
        Kind kind;
        QString path;   // the file
        QString aside;  // setAside: where it went
        QString reason; // the system's or the reader's words
    };

    static NSUserDefaults *standardUserDefaults();
    // A store of the given domain over the given file (tests, other domains),
    // made from earlierFilePath when the file is missing (see above).
    NSUserDefaults(QString domain, QString filePath, QString earlierFilePath = {});
    ~NSUserDefaults() override;

    const QString &domain() const { return m_domain; }
    const QString &filePath() const { return m_path; }
    // The file of a domain: $XDG_CONFIG_HOME/<name>/<name>.conf, <name> being
    // the part after the domain's last ".".
    static QString pathForDomain(const QString &domain);
    // Where earlier builds kept it: $XDG_CONFIG_HOME/<domain>.plist.
    static QString earlierPathForDomain(const QString &domain);

    NSObject *objectForKey(const QString &key) const; // borrowed; nullptr when unset
    // Stores a deep copy; nullptr removes the key. False (and a log line) for
    // a value that is no property list.
    bool setObject(NSObject *value, const QString &key);
    void removeObjectForKey(const QString &key);

    QString stringForKey(const QString &key) const; // texts and numbers; empty otherwise
    bool boolForKey(const QString &key) const;      // numbers, "YES"/"true"/"1" texts
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    NSArray *arrayForKey(const QString &key) const;
    NSDictionary *dictionaryForKey(const QString &key) const;
    NSData *dataForKey(const QString &key) const;

    void setBool(bool value, const QString &key);
    void setInteger(qint64 value, const QString &key);
    void setDouble(double value, const QString &key);
    void setString(const QString &value, const QString &key);

    // Values answered for keys the store does not hold; never written.
    void registerDefaults(const NSDictionary *defaults);
    // The stored values (registration domain excluded), in a new dictionary.
    Ref<NSDictionary> dictionaryRepresentation() const;

    // Removes every value of the domain and its file (an earlier file too).
    // For another domain name only its files are removed. Names holding "/" or starting with "."
    // are refused.
    bool removePersistentDomainForName(const QString &domain);

    // Writes pending changes now; false when the write failed or is barred.
    bool synchronize();
    bool hasPendingChanges() const { return m_dirty; }

    // The troubles of this run, the first of each kind, oldest first.
    const std::vector<FileTrouble> &fileTroubles() const { return m_troubles; }
    // Hears each trouble as it is kept; those kept already are told at once.
    // One listener at a time; nullptr for none.
    void setTroubleListener(std::function<void(const FileTrouble &)> listener);

private:
    void load();
    void loadEarlier();
    void setAside(const QString &path, const QString &why);
    void changed();
    void keepTrouble(FileTrouble trouble);

    QString m_domain;
    QString m_path;
    QString m_earlierPath;
    Ref<NSMutableDictionary> m_values;
    Ref<NSMutableDictionary> m_registered;
    bool m_dirty = false;
    bool m_writeBarred = false;
    bool m_scheduled = false;
    std::unique_ptr<QObject> m_context; // target of the deferred write
    std::vector<FileTrouble> m_troubles;
    std::function<void(const FileTrouble &)> m_troubleListener;
};

} // namespace native
