/*
 * Looks platform classes and shared instances up by name. The init functions assign the module
 * properties on every call, overwriting earlier answers. Each generated getter keeps its own pair
 * of function-local statics and asks cachedOnce, which runs the look-up at most once and returns
 * the stored handle from then on.
 */
#include "macos_bridge/cached_classes.h"

#include "native/class_lookup.h"

namespace {

using native::ClassHandle;
using native::Handle;

// A look-up made once; the answer is kept whatever it is.
template <class Lookup>
auto cachedOnce(bool &looked, decltype(std::declval<Lookup>()()) &cache, Lookup lookup)
{
    // looked is set before the look-up runs, and a 0 answer is stored like any other, so a missing
    // class is not looked up again on later calls.
    if (!looked) {
        looked = true;
        cache = lookup();
    }
    return cache;
}

// Each expansion defines one getter with its own statics; the class name is read only inside the
// lambda, so nothing is looked up until that getter is first called.
#define TM_CACHED_CLASS(Name, ClassName)                                                           \
    ClassHandle Name()                                                                             \
    {                                                                                              \
        static bool looked = false;                                                                \
        static ClassHandle cache = 0;                                                              \
        return cachedOnce(looked, cache, [] { return native::classFromString(QStringLiteral(ClassName)); }); \
    }

// ClassGetter is an expression evaluated inside the lambda, so it too runs only on the first call;
// for NSProcessInfoCurrent it is NSProcessInfoClass(), which goes through that getter's own cache.
#define TM_CACHED_SHARED(Name, ClassGetter, Selector)                                              \
    Handle Name()                                                                                  \
    {                                                                                              \
        static bool looked = false;                                                                \
        static Handle cache = 0;                                                                   \
        return cachedOnce(looked, cache, [] { return native::sharedInstance(ClassGetter, Selector); }); \
    }

} // namespace

namespace Foundation {

void init()
{
    // There is no once-guard here: every call repeats the look-ups and replaces the stored values.
    NSNumberClass = native::classFromString(QStringLiteral("NSNumber"));
    NSMutableArrayClass = native::classFromString(QStringLiteral("NSMutableArray"));
    NSURLClass = native::classFromString(QStringLiteral("NSURL"));
    NSNullClass = native::classFromString(QStringLiteral("NSNull"));
    NSMutableDictionaryClass = native::classFromString(QStringLiteral("NSMutableDictionary"));
}

TM_CACHED_CLASS(NSProcessInfoClass, "NSProcessInfo")
TM_CACHED_CLASS(NSArrayClass, "NSArray")
TM_CACHED_CLASS(NSBooleanClass, "NSBoolean")
TM_CACHED_CLASS(NSDataClass, "NSData")
TM_CACHED_CLASS(NSDateClass, "NSDate")
TM_CACHED_CLASS(NSDictionaryClass, "NSDictionary")
TM_CACHED_CLASS(NSStringClass, "NSString")
TM_CACHED_SHARED(NSFileManagerDefaultManager, native::classFromString(QStringLiteral("NSFileManager")), "defaultManager")
TM_CACHED_SHARED(NSUserDefaultsStandard, native::classFromString(QStringLiteral("NSUserDefaults")), "standardUserDefaults")
TM_CACHED_SHARED(NSProcessInfoCurrent, NSProcessInfoClass(), "processInfo")

} // namespace Foundation

namespace AppKit {

void init()
{
    NSGraphicsContextClass = native::classFromString(QStringLiteral("NSGraphicsContext"));
    NSColorSpaceClass = native::classFromString(QStringLiteral("NSColorSpace"));
    NSColorClass = native::classFromString(QStringLiteral("NSColor"));
    NSViewClass = native::classFromString(QStringLiteral("NSView"));
    NSImageClass = native::classFromString(QStringLiteral("NSImage"));
}

} // namespace AppKit
