/*
 * Implements the Foundation free functions on the native layer. Objects made here go through
 * autoreleasedHandle, which hands the Ref's object to the autorelease pool and answers its raw
 * handle. Property-list failures come back as an NSError in a Ref, which setErrorReference stores
 * in the caller's error slot. The version helpers reduce each version to one number and compare
 * those numbers.
 */
#include "macos_bridge/foundation_functions.h"
#include "native/native_path.h"

#include "macos_bridge/cached_classes.h"
#include "native/class_registry.h"
#include "native/containers.h"
#include "native/error.h"
#include "native/property_list.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace Foundation {

namespace {

using namespace native;

Handle autoreleasedHandle(Ref<NSObject> obj)
{
    return handleOf(obj.autoreleased());
}

// Last two characters of "00" + the decimal text of n.
std::string twoDigits(std::int64_t n)
{
    // "00" + "5" is "005", whose last two characters are "05"; the padding keeps the text at least
    // three long, so substr never starts before it.
    const std::string s = "00" + std::to_string(n);
    return s.substr(s.size() - 2);
}

std::int64_t versionNumber(std::int64_t major, std::int64_t minor, std::int64_t patch)
{
    // 10.14.6 gives "101406" and 11.0.0 gives "110000", so the numbers keep the order of the
    // versions.
    const std::string text = twoDigits(major) + twoDigits(minor) + twoDigits(patch);
    return static_cast<std::int64_t>(std::strtod(text.c_str(), nullptr));
}


} // namespace

Handle NSString(const QString &text)
{
    // A QString can hold NUL characters; "ab\0c" gives an NSString of "ab".
    const qsizetype nul = text.indexOf(QChar(0));
    return autoreleasedHandle(make<native::NSString>(nul < 0 ? text : text.left(nul)));
}

Handle NSString(const QByteArray &utf8)
{
    const qsizetype nul = utf8.indexOf('\0');
    const QByteArray bytes = nul < 0 ? utf8 : utf8.left(nul);
    // The decoder keeps no state between calls, and hasError reports any invalid sequence, in
    // which case no string is made.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return 0;
    return autoreleasedHandle(make<native::NSString>(text));
}

QByteArray NSDictionaryToString(Handle plist, std::uint64_t format, Handle *error)
{
    Ref<NSError> failure;
    const QByteArray bytes = serializePropertyList(objectOf(plist), format, &failure);
    // An empty result is taken as the sign of failure, so only then is the error slot written.
    if (bytes.isEmpty())
        setErrorReference(error, failure);
    return bytes;
}

Handle NSDictionaryFromString(const QByteArray &text, bool isMutable, std::uint64_t format, Handle *error)
{
    if (text.isEmpty())
        return 0;
    std::uint64_t found = format; // a local copy: the caller's value is not updated
    Ref<NSError> failure;
    Ref<NSObject> root = parsePropertyList(
        text, isMutable ? NSPropertyListMutableContainersAndLeaves : NSPropertyListImmutable, &found, &failure);
    if (!root) {
        setErrorReference(error, failure);
        return 0;
    }
    return autoreleasedHandle(root);
}

Handle NSDictionaryWithURL(ClassHandle cls, Handle fileUrl, Handle *error)
{
    const ClassInfo *info = classOf(cls);
    if (!info)
        return 0;
    // This is asked once up front; for a class without the error-reporting selector, fail answers
    // 0 and leaves the error slot untouched.
    const bool reportsErrors = info->respondsToSelector("dictionaryWithContentsOfURL:error:");
    auto fail = [&](Ref<NSError> e) -> Handle {
        if (reportsErrors)
            setErrorReference(error, std::move(e));
        return 0;
    };
    auto *url = cast<NSURL>(fileUrl);
    if (!url || !url->isFileURL())
        return fail(NSError::errorWithDescription(NSCocoaErrorDomain, 262,
                                                  QStringLiteral("The URL is not a file URL.")));
    const QString path = url->path();
    // Only a subclass of NSMutableDictionary reads with mutable containers; leaves stay immutable
    // here, unlike in NSDictionaryFromString.
    const bool wantMutable = info->isSubclassOf(NSMutableDictionary::staticClass());
    Ref<NSError> failure;
    Ref<NSObject> root = readPropertyListFile(
        path, wantMutable ? NSPropertyListMutableContainers : NSPropertyListImmutable, &failure);
    if (!root)
        return fail(failure);
    // A readable list whose root is not a dictionary, such as an array, is refused with a
    // read-corrupt error naming the file.
    if (!cast<NSDictionary>(root.get()))
        return fail(NSError::errorWithDescription(
            NSCocoaErrorDomain, NSPropertyListReadCorruptError,
            QStringLiteral("The file \u201c%1\u201d couldn\u2019t be read because it isn\u2019t a dictionary.")
                .arg(url->lastPathComponent())));
    return autoreleasedHandle(root);
}

QString NSURLDisplayName(Handle url)
{
    auto *u = cast<NSURL>(url);
    if (!u || !u->isFileURL())
        return {};
    struct stat st {};
    // The name is answered only when lstat finds something at the path, a dangling link included.
    if (::lstat(native::pathBytes(u->path()).constData(), &st) != 0)
        return {};
    return u->lastPathComponent();
}

NSOperatingSystemVersion NSMakeOperatingSystemVersionFromString(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char('.'));
    auto field = [&](int i) -> std::int64_t {
        if (i >= fields.size())
            return 0;
        const std::string s = fields[i].trimmed().toStdString();
        // strtod reads the leading number and the cast drops any fraction, so "14beta" gives 14
        // and "abc" gives 0.
        return static_cast<std::int64_t>(std::strtod(s.c_str(), nullptr));
    };
    return {field(0), field(1), field(2)};
}

bool NSOperatingSystemIsAtLeastVersion(const NSOperatingSystemVersion &version, std::int64_t major,
                                       std::int64_t minor, std::int64_t patch)
{
    return versionNumber(version.major, version.minor, version.patch) >= versionNumber(major, minor, patch);
}

} // namespace Foundation
