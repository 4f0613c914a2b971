#include "utilities/vorn_value.h"

#include "macos_bridge/cached_classes.h"
#include "native/containers.h"
#include "native/exceptions.h"
#include "native/system_log.h"

#include <QUrl>

namespace TAV2020 {

namespace {

using namespace native;

// The static is built on first use, so it exists even when a converter is installed during static
// start-up. It stays an empty function until setVornColorConverter fills it.
std::function<std::uint32_t(Handle)> &colorConverter()
{
    static std::function<std::uint32_t(Handle)> converter;
    return converter;
}

bool isNil(const NSObject *obj)
{
    // A null pointer and an NSNull instance count alike as absent, so the collection helpers skip
    // both the same way.
    return !obj || obj->isKindOfClass(Foundation::NSNullClass);
}

QVariant numberValue(const NSNumber &n)
{
    const QByteArray &type = n.objCType();
    // Type code "c" is shared by char numbers and Boolean numbers, and only the class name tells
    // them apart. For example, a Boolean true gives bool true, while a char number 65 gives int
    // 65.
    if (type == "c") {
        if (n.className() == QLatin1String("__NSCFBoolean"))
            return n.boolValue();
        return static_cast<int>(n.charValue());
    }
    if (type == "i")
        return n.intValue();
    if (type == "s")
        return static_cast<int>(n.shortValue());
    if (type == "l")
        return static_cast<qint64>(n.longValue());
    if (type == "q")
        return static_cast<qint64>(n.longLongValue());
    if (type == "I")
        return n.unsignedIntValue();
    if (type == "S")
        return static_cast<uint>(n.unsignedShortValue());
    if (type == "L")
        return static_cast<quint64>(n.unsignedLongValue());
    if (type == "Q")
        return static_cast<quint64>(n.unsignedLongLongValue());
    if (type == "f")
        return n.floatValue();
    if (type == "d")
        return n.doubleValue();
    if (type == "B")
        return n.boolValue();
    // An unrecognised type code is logged and then read as unsigned 64-bit, so the value is still
    // returned instead of being dropped.
    systemLog(QStringLiteral("TAV2020.VornValue unknown NSNumber type: \"%1\".").arg(QString::fromLatin1(type)));
    return static_cast<quint64>(n.unsignedLongLongValue());
}

QVariant dictionaryValue(const NSDictionary &dict)
{
    Ref<NSArray> keys = dict.allKeys();
    // A null key array is logged and gives an invalid QVariant. An empty dictionary also gives
    // one, so the caller gets the same result for both.
    if (!keys) {
        systemLog(QStringLiteral("TAV2020.VornValue key array of the dictionary is NIL!"));
        return {};
    }
    if (keys->count() == 0)
        return {};
    QVariantMap result;
    // An entry is skipped when its key or value is absent, or when its value converts to an
    // invalid QVariant. Keys are converted and then read as text, so a number key 3 becomes "3",
    // and a later key with the same text replaces the earlier one. A value of an unsupported class
    // throws out of the whole conversion.
    for (std::uint64_t i = 0; i < keys->count(); ++i) {
        NSObject *key = keys->objectAtIndex(i);
        if (isNil(key))
            continue;
        NSObject *value = dict.objectForKey(key);
        if (isNil(value))
            continue;
        QVariant converted = VornValue(value);
        if (!converted.isValid())
            continue;
        result.insert(VornValue(key).toString(), converted);
    }
    return result;
}

QVariant arrayValue(const NSArray &array)
{
    const std::uint64_t count = array.count();
    if (count == 0)
        return {};
    QVariantList result;
    // The first element picks the mode. When it is a dictionary, every non-dictionary element is
    // dropped; otherwise only null and NSNull elements are. Examples: [dict, 5, dict] gives two
    // maps, and [5, NSNull, 7] gives [5, 7].
    const bool dictionaries = array.objectAtIndex(0)->isKindOfClass(Foundation::NSDictionaryClass());
    for (std::uint64_t i = 0; i < count; ++i) {
        NSObject *element = array.objectAtIndex(i);
        if (dictionaries ? !(element && element->isKindOfClass(Foundation::NSDictionaryClass())) : isNil(element))
            continue;
        // Results are appended even when invalid, so an empty dictionary element keeps its place
        // as an invalid entry.
        result.append(VornValue(element));
    }
    return result;
}

} // namespace

QFileInfo fileObject(const QString &pathOrFileUrl)
{
    QString path = pathOrFileUrl;
    // Only text beginning "file:" is decoded as a URL, so percent escapes become characters. A
    // plain path is kept exactly as written.
    if (pathOrFileUrl.startsWith(QLatin1String("file:")))
        path = QUrl(pathOrFileUrl).toLocalFile();
    // Trailing slashes are removed, but a lone "/" stays. For example, "/tmp/x//" becomes
    // "/tmp/x".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QFileInfo info(path);
    // With caching off, every query on the returned object reads the file system again.
    info.setCaching(false);
    return info;
}

QVariant VornValue(Handle handle)
{
    if (handle == 0)
        return {};
    return VornValue(objectOf(handle));
}

QVariant VornValue(const NSObject *obj)
{
    if (!obj)
        return {};
    // Class handles are zero until Foundation::init has run, so the NSNumber handle doubles as the
    // "initialised" check.
    if (Foundation::NSNumberClass == 0) // start-up has not run Foundation::init yet
        Foundation::init();
    // NSNumber is tested before the Boolean class. A Boolean that is an NSNumber is therefore
    // decided by numberValue's type codes.
    if (obj->isKindOfClass(Foundation::NSNumberClass))
        return numberValue(*static_cast<const NSNumber *>(obj));
    if (obj->isKindOfClass(Foundation::NSStringClass()))
        return static_cast<const NSString *>(obj)->string();
    if (obj->isKindOfClass(Foundation::NSBooleanClass()))
        return cast<NSNumber>(const_cast<NSObject *>(obj))->boolValue();
    if (obj->isKindOfClass(Foundation::NSURLClass)) {
        const QString text = static_cast<const NSURL *>(obj)->absoluteString();
        if (text.left(7) == QLatin1String("file://"))
            return QVariant::fromValue(fileObject(text));
        return text;
    }
    // Colours are tried only when AppKit has a class handle and a converter is installed. The
    // NSColor handle is passed to that converter.
    if (AppKit::NSColorClass != 0 && obj->isKindOfClass(AppKit::NSColorClass) && colorConverter())
        return QVariant::fromValue(VornColor{colorConverter()(handleOf(obj))});
    if (obj->isKindOfClass(Foundation::NSDictionaryClass()))
        return dictionaryValue(*static_cast<const NSDictionary *>(obj));
    if (obj->isKindOfClass(Foundation::NSArrayClass()))
        return arrayValue(*static_cast<const NSArray *>(obj));
    if (obj->isKindOfClass(Foundation::NSDateClass()))
        return static_cast<const NSDate *>(obj)->toDateTime();
    if (obj->isKindOfClass(Foundation::NSDataClass()))
        return static_cast<const NSData *>(obj)->bytes();

    // Anything that reaches this point, a bare NSNull included, is logged with its class name and
    // then thrown.
    const QString message =
        QStringLiteral("TAV2020.VornValue unable to obtain that dataType as it's not supported at this time:")
        + obj->className();
    systemLog(message);
    throw UnsupportedFormatException(message);
}

void setVornColorConverter(std::function<std::uint32_t(Handle)> converter)
{
    // Installing an empty function switches colour conversion off again.
    colorConverter() = std::move(converter);
}

} // namespace TAV2020
