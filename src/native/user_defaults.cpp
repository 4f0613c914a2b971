#include "native/user_defaults.h"

#include "native/bundle.h"
#include "native/class_registry.h"
#include "native/item_replacement.h"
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
    const QByteArray xml = serializePropertyList(value, NSPropertyListXMLFormat_v1_0, &error);
    if (xml.isEmpty())
        return {};
    return parsePropertyList(xml, mutableContainers ? NSPropertyListMutableContainers : NSPropertyListImmutable,
                             nullptr, &error);
}

// Removes the file at the path; true when none is left there.
bool removeFile(const QString &path)
{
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
    static NSUserDefaults *store = [] {
        QString domain = NSBundle::mainBundle()->bundleIdentifier();
        if (domain.isEmpty())
            domain = QCoreApplication::applicationName();
        return new NSUserDefaults(domain, pathForDomain(domain));
    }();
    return store;
}

QString NSUserDefaults::pathForDomain(const QString &domain)
{
    return configFolder() + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

NSUserDefaults::NSUserDefaults(QString domain, QString filePath)
    : m_domain(std::move(domain)), m_path(std::move(filePath)),
      m_values(make<NSMutableDictionary>()), m_registered(make<NSMutableDictionary>()),
      m_context(std::make_unique<QObject>())
{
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
    if (::stat(pathBytes(m_path).constData(), &st) != 0 && errno == ENOENT)
        return;
    QFile file;
    if (!openFile(file, m_path, QIODevice::ReadOnly)) {
        m_writeBarred = true;
        systemLog(QStringLiteral("NSUserDefaults unable to read %1 (%2); changes will not be saved this session.")
                      .arg(displayPath(m_path), QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty()) {
        systemLog(QStringLiteral("NSUserDefaults %1 is empty; starting with no preferences.").arg(m_path));
        return;
    }
    Ref<NSError> error;
    Ref<NSObject> root = parsePropertyList(bytes, NSPropertyListMutableContainers, nullptr, &error);
    if (auto *dict = cast<NSMutableDictionary>(root.get())) {
        m_values = Ref<NSMutableDictionary>::retain(dict);
        return;
    }
    // Keep the unreadable file for the user instead of writing over it.
    const QString aside = m_path + QStringLiteral(".corrupt");
    ::unlink(pathBytes(aside).constData());
    const bool moved = ::rename(pathBytes(m_path).constData(), pathBytes(aside).constData()) == 0;
    if (!moved)
        m_writeBarred = true;
    systemLog(QStringLiteral("NSUserDefaults %1 is not a preferences file (%2); %3")
                  .arg(m_path,
                       error ? error->localizedDescription() : QStringLiteral("its root is not a dictionary"),
                       moved ? QStringLiteral("kept as ") + aside + QStringLiteral(", starting with no preferences.")
                             : QStringLiteral("it could not be moved aside, so changes will not be saved this session.")));
}

void NSUserDefaults::changed()
{
    m_dirty = true;
    ensurePostRoutine();
    if (!QCoreApplication::instance()) {
        synchronize();
        return;
    }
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
    if (m_writeBarred)
        return false;
    Ref<NSError> error;
    const QByteArray xml = serializePropertyList(m_values.get(), NSPropertyListXMLFormat_v1_0, &error);
    if (xml.isEmpty()) {
        systemLog(QStringLiteral("NSUserDefaults unable to serialise %1: %2").arg(m_domain, error->localizedDescription()));
        return false;
    }
    makeFolders(m_path.left(m_path.lastIndexOf(QLatin1Char('/'))), 0700);
    // A write that fails (a full disk, say) leaves the file as it was.
    std::string reason;
    if (!writeFileAtomically(pathBytes(m_path).toStdString(),
                             std::string_view(xml.constData(), size_t(xml.size())), reason)) {
        systemLog(QStringLiteral("NSUserDefaults unable to write %1: %2")
                      .arg(m_path, QString::fromLocal8Bit(reason.c_str())));
        return false;
    }
    m_dirty = false;
    return true;
}

NSObject *NSUserDefaults::objectForKey(const QString &key) const
{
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
    for (const auto &e : defaults->entries()) {
        Ref<NSObject> copy = deepCopy(e.value.get(), false);
        if (copy)
            m_registered->setObject(copy.get(), e.key.get());
    }
}

Ref<NSDictionary> NSUserDefaults::dictionaryRepresentation() const
{
    return Ref<NSDictionary>::adopt(static_cast<NSDictionary *>(m_values->copy()));
}

bool NSUserDefaults::removePersistentDomainForName(const QString &domain)
{
    if (domain.isEmpty() || domain.contains(QLatin1Char('/')) || domain.startsWith(QLatin1Char('.'))) {
        systemLog(QStringLiteral("NSUserDefaults refused to remove the domain \"%1\".").arg(domain));
        return false;
    }
    if (domain != m_domain) {
        const QString path = pathForDomain(domain);
        return removeFile(path);
    }
    m_values->removeAllObjects();
    m_dirty = false;
    if (m_writeBarred)
        return false;
    return removeFile(m_path);
}

} // namespace native
