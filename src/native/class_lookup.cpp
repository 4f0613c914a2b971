#include "native/class_lookup.h"

#include "native/bundle.h"
#include "native/class_registry.h"
#include "native/containers.h"
#include "native/error.h"
#include "native/process_info.h"
#include "native/user_defaults.h"

#include <atomic>

namespace native {

namespace {

std::atomic<std::size_t> lookups{0};

// The Foundation classes, each registered by its first staticClass().
void registerFoundationClasses()
{
    static const bool done = [] {
        NSObject::staticClass();
        NSString::staticClass();
        NSNumber::staticClass();
        NSNull::staticClass();
        NSData::staticClass();
        NSDate::staticClass();
        NSURL::staticClass();
        NSError::staticClass();
        NSArray::staticClass();
        NSMutableArray::staticClass();
        NSDictionary::staticClass();
        NSMutableDictionary::staticClass();
        NSUserDefaults::staticClass();
        NSBundle::staticClass();
        NSProcessInfo::staticClass();
        // File operations are free functions of the folders that need them;
        // the shared manager is a plain object under the class's name.
        registerClassWithSharedInstance(QStringLiteral("NSFileManager"), &NSObject::staticClass(), {},
                                        "defaultManager", [] {
                                            static NSObject *manager = new NSObject;
                                            return manager;
                                        });
        return true;
    }();
    (void)done;
}

} // namespace

ClassHandle classFromString(const QString &name)
{
    ++lookups;
    registerFoundationClasses();
    return registeredClass(name);
}

std::size_t classLookupCount()
{
    return lookups.load();
}

} // namespace native
