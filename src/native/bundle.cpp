/*
 * Builds NSBundle objects from an information property list. The main bundle reads the compiled-in
 * ":/Info.plist" once; other bundles read a plist found inside a folder. Every bundle holds a
 * dictionary even when reading fails, so the accessors never check for nullptr.
 */
#include "native/bundle.h"

#include "native/class_registry.h"
#include "native/property_list.h"
#include "native/system_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this helper at file scope.
static void initBundleResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace native {

NATIVE_DEFINE_SHARED_CLASS(NSBundle, NSObject, "mainBundle", mainBundle,
                           {"bundleIdentifier", "infoDictionary", "objectForInfoDictionaryKey:", "bundlePath", "resourcePath"})

NSBundle::NSBundle(Ref<NSDictionary> info) : m_info(std::move(info))
{
    // Keeps infoDictionary() non-null when the plist could not be read or its root was not a
    // dictionary.
    if (!m_info)
        m_info = make<NSDictionary>();
}

NSBundle::~NSBundle() = default;

Ref<NSBundle> NSBundle::bundleWithInfoPlist(const QString &path)
{
    QFile file(path);
    Ref<NSDictionary> info;
    if (file.open(QIODevice::ReadOnly)) {
        Ref<NSError> error;
        Ref<NSObject> root = parsePropertyList(file.readAll(), NSPropertyListImmutable, nullptr, &error);
        // cast answers nullptr when the root is not a dictionary, which then counts as a failure.
        info = Ref<NSDictionary>::retain(cast<NSDictionary>(root.get()));
        if (!info)
            systemLog(QStringLiteral("NSBundle unable to read the information property list %1: %2")
                          .arg(path, error ? error->localizedDescription() : QStringLiteral("not a dictionary")));
    } else {
        systemLog(QStringLiteral("NSBundle unable to open the information property list %1").arg(path));
    }
    // A bundle is returned even after a failure, holding an empty dictionary.
    return Ref<NSBundle>::adopt(new NSBundle(std::move(info)));
}

Ref<NSBundle> NSBundle::bundleWithPath(const QString &path)
{
    // Contents/Info.plist is tried first, so "/x/App" looks at "/x/App/Contents/Info.plist" before
    // "/x/App/Info.plist".
    for (const char *inside : {"/Contents/Info.plist", "/Info.plist"}) {
        const QString plist = path + QLatin1String(inside);
        if (QFileInfo(plist).isFile()) {
            Ref<NSBundle> bundle = bundleWithInfoPlist(plist);
            bundle->m_path = path;
            return bundle;
        }
    }
    return {};
}

NSBundle *NSBundle::mainBundle()
{
    static NSBundle *bundle = [] {
        initBundleResources();
        // The resources are registered before the plist is read; take() gives up the reference, so
        // the bundle is never released.
        return bundleWithInfoPlist(QStringLiteral(":/Info.plist")).take();
    }();
    return bundle;
}

QString NSBundle::bundleIdentifier() const
{
    auto *s = cast<NSString>(m_info->objectForKey(QStringLiteral("CFBundleIdentifier")));
    return s ? s->string() : QString();
}

NSObject *NSBundle::objectForInfoDictionaryKey(const QString &key) const
{
    return m_info->objectForKey(key);
}

QString NSBundle::bundlePath() const
{
    if (!m_path.isEmpty())
        return m_path;
    // Only the main bundle has an empty m_path; without an application object there is no
    // directory to answer.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString NSBundle::resourcePath() const
{
    return QStringLiteral(":/");
}

} // namespace native
