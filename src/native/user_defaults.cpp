/*
 * Implements the preference store. Each store loads its file when constructed, falling back to the
 * earlier plist, and keeps values in a mutable dictionary that lookups back with a registration
 * dictionary. Each change marks the store dirty; changed() then either writes at once when there
 * is no application, or queues one synchronize per event-loop pass on a private QObject. Every
 * live store is also flushed at aboutToQuit and by the post routine. Read and write failures are
 * logged and kept as FileTroubles, and a barred store stops writing. Values are deep-copied
 * through an XML property-list round trip, which also rejects non-property-lists.
 */
#include "native/user_defaults.h"
#include "native/user_defaults_file.h"

#include "native/bundle.h"
#include "native/class_registry.h"
#include "native/native_path.h"
#include "native/path_files.h"
#include "native/property_list.h"
#include "native/system_log.h"
#include "native/user_folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>

#include <vector>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

namespace {

// Every constructed store, oldest first. The destructor removes its own entry. A function-local
// static, so it exists before the first store does.
std::vector<NSUserDefaults *> &liveStores()
{
    static std::vector<NSUserDefaults *> stores;
    return stores;
}

void flushAllStores()
{
    for (NSUserDefaults *store : liveStores())
        store->synchronize();
}

void ensurePostRoutine()
{
    // Hooks are added once, and only once an application exists. A store made earlier gets them at
    // its next change through changed(). Flushing twice costs nothing, since synchronize returns
    // at once when clean.
    static bool added = false;
    if (!added && QCoreApplication::instance()) {
        qAddPostRoutine(flushAllStores);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, flushAllStores);
        added = true;
    }
}

Ref<NSObject> deepCopy(NSObject *value, bool mutableContainers)
{
    Ref<NSError> error;
    // Serialization answers empty for anything that is no property list; that is how setObject and
    // registerDefaults refuse such values.
    const QByteArray xml = serializePropertyList(value, NSPropertyListXMLFormat_v1_0, &error);
    if (xml.isEmpty())
        return {};
    return parsePropertyList(xml, mutableContainers ? NSPropertyListMutableContainers : NSPropertyListImmutable,
                             nullptr, &error);
}

// Removes the file at the path; true when none is left there.
bool removeFile(const QString &path)
{
    // errno is read only when unlink failed, because || stops at the first true operand.
    return ::unlink(pathBytes(path).constData()) == 0 || errno == ENOENT;
}

} // namespace

NATIVE_DEFINE_SHARED_CLASS(NSUserDefaults, NSObject, "standardUserDefaults", standardUserDefaults,
                           {"objectForKey:", "setObject:forKey:", "removeObjectForKey:", "stringForKey:",
                            "boolForKey:", "integerForKey:", "doubleForKey:", "arrayForKey:",
                            "dictionaryForKey:", "dataForKey:", "setBool:forKey:", "setInteger:forKey:",
                            "setDouble:forKey:", "registerDefaults:", "dictionaryRepresentation",
                            "removePersistentDomainForName:", "synchronize"})

NSUserDefaults *NSUserDefaults::standardUserDefaults()
{
    // Built on first call from the bundle identifier, or the application name when there is none.
    static NSUserDefaults *store = [] {
        QString domain = NSBundle::mainBundle()->bundleIdentifier();
        if (domain.isEmpty())
            domain = QCoreApplication::applicationName();
        return new NSUserDefaults(domain, pathForDomain(domain), earlierPathForDomain(domain));
    }();
    return store;
}

QString NSUserDefaults::pathForDomain(const QString &domain)
{
    // "a.b.tallowmere" gives tallowmere/tallowmere.conf under configFolder(). A domain without a
    // dot gives lastIndexOf -1, so mid(0) keeps all of it.
    const QString name = domain.mid(domain.lastIndexOf(QLatin1Char('.')) + 1);
    return configFolder() + QLatin1Char('/') + name + QLatin1Char('/') + name + QStringLiteral(".conf");
}

QString NSUserDefaults::earlierPathForDomain(const QString &domain)
{
    return configFolder() + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

NSUserDefaults::NSUserDefaults(QString domain, QString filePath, QString earlierFilePath)
    : m_domain(std::move(domain)), m_path(std::move(filePath)), m_earlierPath(std::move(earlierFilePath)),
      m_values(make<NSMutableDictionary>()), m_registered(make<NSMutableDictionary>()),
      m_context(std::make_unique<QObject>())
{
    // load may already write the file (through loadEarlier) before the store joins liveStores.
    load();
    liveStores().push_back(this);
    ensurePostRoutine();
}

NSUserDefaults::~NSUserDefaults()
{
    synchronize();
    std::erase(liveStores(), this);
}

void NSUserDefaults::load()
{
    struct stat st {};
    // Only ENOENT counts as missing; other stat failures fall through to the reader, which reports
    // them.
    if (::stat(pathBytes(m_path).constData(), &st) != 0 && errno == ENOENT) {
        loadEarlier();
        return;
    }
    QString reason;
    switch (UserDefaultsFile::read(m_path, &m_values, reason)) {
    case UserDefaultsFile::ReadResult::read:
        return;
    case UserDefaultsFile::ReadResult::unreadable:
        // Barring writes keeps the unread file from being replaced by this store's empty values.
        m_writeBarred = true;
        systemLog(QStringLiteral("NSUserDefaults unable to read %1 (%2); changes will not be saved this session.")
                      .arg(displayPath(m_path), reason));
        keepTrouble({FileTrouble::Kind::unreadable, m_path, QString(), reason});
        return;
    case UserDefaultsFile::ReadResult::malformed:
        setAside(m_path, reason);
        return;
    }
}

// Takes the values of the earlier file into the new one, and removes the
// earlier file only once they are written there.
void NSUserDefaults::loadEarlier()
{
    if (m_earlierPath.isEmpty())
        return;
    struct stat st {};
    // Another user's file (a helper run with another identity) stays as it is.
    if (::lstat(pathBytes(m_earlierPath).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return;
    QFile file;
    if (!openFile(file, m_earlierPath, QIODevice::ReadOnly)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        systemLog(QStringLiteral("NSUserDefaults unable to read the earlier preferences %1 (%2); they stay there.")
                      .arg(displayPath(m_earlierPath), reason));
        keepTrouble({FileTrouble::Kind::earlierUnreadable, m_earlierPath, QString(), reason});
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // A whitespace-only earlier file is removed and no new file is written; the store starts
    // empty.
    if (bytes.trimmed().isEmpty()) {
        removeFile(m_earlierPath);
        return;
    }
    Ref<NSError> error;
    Ref<NSObject> root = parsePropertyList(bytes, NSPropertyListMutableContainers, nullptr, &error);
    auto *dict = cast<NSMutableDictionary>(root.get());
    if (!dict) {
        setAside(m_earlierPath, error ? error->localizedDescription() : QStringLiteral("its root is not a dictionary"));
        // A failed rename of the earlier file must not bar writes: the new file is a different
        // path and can still be written.
        m_writeBarred = false;
        return;
    }
    // m_dirty makes synchronize write. If the write fails, the earlier file stays and is read
    // again at the next start.
    m_values = Ref<NSMutableDictionary>::retain(dict);
    m_dirty = true;
    if (synchronize()) {
        removeFile(m_earlierPath);
        systemLog(QStringLiteral("NSUserDefaults moved the preferences from %1 to %2.")
                      .arg(displayPath(m_earlierPath), displayPath(m_path)));
    }
}

// Keeps a file that cannot be read for the user instead of writing over it.
void NSUserDefaults::setAside(const QString &path, const QString &why)
{
    // "x.conf" becomes "x.conf.corrupt"; any older one is unlinked first.
    const QString aside = path + QStringLiteral(".corrupt");
    ::unlink(pathBytes(aside).constData());
    const bool moved = ::rename(pathBytes(path).constData(), pathBytes(aside).constData()) == 0;
    // The file stays where it was, so writes are barred to keep it from being overwritten.
    if (!moved)
        m_writeBarred = true;
    systemLog(QStringLiteral("NSUserDefaults %1 is not a preferences file (%2); %3")
                  .arg(path, why,
                       moved ? QStringLiteral("kept as ") + aside + QStringLiteral(", starting with no preferences.")
                             : QStringLiteral("it could not be moved aside, so changes will not be saved this session.")));
    // The kind follows the outcome: moved gives setAside, an earlier file left in place gives
    // earlierUnreadable, anything else gives notSetAside.
    if (moved)
        keepTrouble({FileTrouble::Kind::setAside, path, aside, why});
    else if (path == m_earlierPath)
        keepTrouble({FileTrouble::Kind::earlierUnreadable, path, QString(), why}); // it stays; writes go on
    else
        keepTrouble({FileTrouble::Kind::notSetAside, path, QString(), why});
}

void NSUserDefaults::keepTrouble(FileTrouble trouble)
{
    // Kinds are deduplicated: a second failed write goes only to the log, and the listener is not
    // called again.
    for (const FileTrouble &kept : m_troubles)
        if (kept.kind == trouble.kind)
            return;
    m_troubles.push_back(std::move(trouble));
    if (m_troubleListener)
        m_troubleListener(m_troubles.back());
}

void NSUserDefaults::setTroubleListener(std::function<void(const FileTrouble &)> listener)
{
    // A new listener hears every trouble kept so far, oldest first, before later ones.
    m_troubleListener = std::move(listener);
    if (!m_troubleListener)
        return;
    // A copy: the listener may act on the store.
    const std::vector<FileTrouble> kept = m_troubles;
    for (const FileTrouble &trouble : kept)
        m_troubleListener(trouble);
}

void NSUserDefaults::changed()
{
    m_dirty = true;
    ensurePostRoutine();
    if (!QCoreApplication::instance()) {
        synchronize();
        return;
    }
    // m_scheduled folds many changes into one write: three setBool calls in one handler give one
    // synchronize. The queued call targets m_context, which the store owns, so a store destroyed
    // first takes its pending call with it.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(m_context.get(), [this] {
        m_scheduled = false;
        synchronize();
    }, Qt::QueuedConnection);
}

bool NSUserDefaults::synchronize()
{
    if (!m_dirty)
        return true;
    // A barred store stays dirty and answers false on every call.
    if (m_writeBarred)
        return false;
    // Folders are made private (0700) before writing.
    makeFolders(m_path.left(m_path.lastIndexOf(QLatin1Char('/'))), 0700);
    // A write that fails (a full disk, say) leaves the file as it was.
    QString reason;
    if (!UserDefaultsFile::write(m_path, m_values.get(), reason)) {
        systemLog(QStringLiteral("NSUserDefaults unable to write %1: %2").arg(m_path, reason));
        keepTrouble({FileTrouble::Kind::notWritten, m_path, QString(), reason});
        return false;
    }
    // Cleared only on success, so a failed write is retried at the next change or at quit.
    m_dirty = false;
    return true;
}

NSObject *NSUserDefaults::objectForKey(const QString &key) const
{
    // Stored values shadow registered ones; the registration domain answers only missing keys.
    if (NSObject *v = m_values->objectForKey(key))
        return v;
    return m_registered->objectForKey(key);
}

bool NSUserDefaults::setObject(NSObject *value, const QString &key)
{
    if (!value) {
        removeObjectForKey(key);
        return true;
    }
    // Immutable, so later changes the caller makes to its own containers never reach the store.
    Ref<NSObject> copy = deepCopy(value, false);
    if (!copy) {
        systemLog(QStringLiteral("NSUserDefaults refused a value of class %1 for \"%2\": not a property list.")
                      .arg(value->className(), key));
        return false;
    }
    m_values->setObject(copy.get(), key);
    changed();
    return true;
}

void NSUserDefaults::removeObjectForKey(const QString &key)
{
    // An absent key changes nothing and schedules no write.
    if (!m_values->objectForKey(key))
        return;
    m_values->removeObjectForKey(key);
    changed();
}

QString NSUserDefaults::stringForKey(const QString &key) const
{
    NSObject *v = objectForKey(key);
    if (auto *s = cast<NSString>(v))
        return s->string();
    if (auto *n = cast<NSNumber>(v))
        return n->description();
    return {};
}

bool NSUserDefaults::boolForKey(const QString &key) const
{
    NSObject *v = objectForKey(key);
    if (auto *n = cast<NSNumber>(v))
        return n->boolValue();
    if (auto *s = cast<NSString>(v)) {
        // " yes " and "TRUE" give true. "2" gives true through toLongLong, but "0.5" does not
        // parse as an integer and gives false.
        const QString t = s->string().trimmed();
        return t.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
            || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t.toLongLong() != 0;
    }
    return false;
}

qint64 NSUserDefaults::integerForKey(const QString &key) const
{
    NSObject *v = objectForKey(key);
    if (auto *n = cast<NSNumber>(v))
        return n->longLongValue();
    if (auto *s = cast<NSString>(v))
        return static_cast<qint64>(s->string().trimmed().toDouble());
    return 0;
}

double NSUserDefaults::doubleForKey(const QString &key) const
{
    NSObject *v = objectForKey(key);
    if (auto *n = cast<NSNumber>(v))
        return n->doubleValue();
    if (auto *s = cast<NSString>(v))
        return s->string().trimmed().toDouble();
    return 0;
}

NSArray *NSUserDefaults::arrayForKey(const QString &key) const
{
    // nullptr when the key is unset or holds another class; the same holds for the two getters
    // below.
    return cast<NSArray>(objectForKey(key));
}

NSDictionary *NSUserDefaults::dictionaryForKey(const QString &key) const
{
    return cast<NSDictionary>(objectForKey(key));
}

NSData *NSUserDefaults::dataForKey(const QString &key) const
{
    return cast<NSData>(objectForKey(key));
}

void NSUserDefaults::setBool(bool value, const QString &key)
{
    setObject(NSNumber::numberWithBool(value).get(), key);
}

void NSUserDefaults::setInteger(qint64 value, const QString &key)
{
    setObject(NSNumber::numberWithLongLong(value).get(), key);
}

void NSUserDefaults::setDouble(double value, const QString &key)
{
    setObject(NSNumber::numberWithDouble(value).get(), key);
}

void NSUserDefaults::setString(const QString &value, const QString &key)
{
    setObject(make<NSString>(value).get(), key);
}

void NSUserDefaults::registerDefaults(const NSDictionary *defaults)
{
    if (!defaults)
        return;
    // Entries that are no property list are dropped without a log line. Registered values never
    // set m_dirty, and registering a key again replaces its value.
    for (const auto &e : defaults->entries()) {
        Ref<NSObject> copy = deepCopy(e.value.get(), false);
        if (copy)
            m_registered->setObject(copy.get(), e.key.get());
    }
}

Ref<NSDictionary> NSUserDefaults::dictionaryRepresentation() const
{
    // A separate dictionary, so later changes to the store do not show in it.
    return Ref<NSDictionary>::adopt(static_cast<NSDictionary *>(m_values->copy()));
}

bool NSUserDefaults::removePersistentDomainForName(const QString &domain)
{
    // These checks keep the name inside the config folder: "../x" starts with "." and is refused.
    if (domain.isEmpty() || domain.contains(QLatin1Char('/')) || domain.startsWith(QLatin1Char('.'))) {
        systemLog(QStringLiteral("NSUserDefaults refused to remove the domain \"%1\".").arg(domain));
        return false;
    }
    if (domain != m_domain) {
        // For another domain, both removals always run, because removed is computed first. The
        // result is true only when neither file is left.
        const bool removed = removeFile(pathForDomain(domain));
        return removeFile(earlierPathForDomain(domain)) && removed;
    }
    m_values->removeAllObjects();
    // For its own domain the store clears its values and marks itself clean, so no pending write
    // re-creates the file. A barred store leaves the files and answers false. Registered defaults
    // are kept.
    m_dirty = false;
    if (m_writeBarred)
        return false;
    // An earlier file left behind would come back at the next start.
    const bool removed = removeFile(m_path);
    return (m_earlierPath.isEmpty() || removeFile(m_earlierPath)) && removed;
}

} // namespace native
