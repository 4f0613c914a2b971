// Free functions of the Foundation module: native strings, property-list
// serialisation, dictionaries from files, display names of URLs, and
// operating-system version structures.
//
// Every handle answered is autoreleased (retain it to keep it). An error
// reference receives an autoreleased NSError handle on failure and is left
// untouched on success; callers set it to 0 first.
#pragma once

#include "native/object.h"
#include "native/process_info.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Foundation {

// major, minor, patch as signed 64-bit integers.
using NSOperatingSystemVersion = native::OperatingSystemVersion;

// An NSString of the text, cut at its first NUL.
native::Handle NSString(const QString &text);
// An NSString of UTF-8 bytes, cut at the first NUL; 0 when they are not valid UTF-8.
native::Handle NSString(const QByteArray &utf8);
inline native::Handle NSString(const char *utf8)
{
    return NSString(QByteArray(utf8));
}

// The serialised bytes of a property-list object, or an empty array (Nil)
// with the error reference set. Only the XML format (100) can be written.
QByteArray NSDictionaryToString(native::Handle plist, std::uint64_t format, native::Handle *error);
// The root object of serialised bytes, or 0 with the error reference set. An
// empty text answers 0 at once and leaves the error reference untouched.
// mutable = true makes every container mutable. The format argument is
// neither used to read nor updated.
native::Handle NSDictionaryFromString(const QByteArray &text, bool isMutable, std::uint64_t format,
                                      native::Handle *error);
// The dictionary in a file URL; a mutable one when cls is the mutable class.
// 0 when the file cannot be read as a dictionary (error set when the class
// answers "dictionaryWithContentsOfURL:error:", as both dictionary classes do).
native::Handle NSDictionaryWithURL(native::ClassHandle cls, native::Handle fileUrl, native::Handle *error);
// The name shown for a file URL (the item's name); empty for a missing item
// or a URL that is no file URL.
QString NSURLDisplayName(native::Handle url);

// "10.14.6.1" gives 10, 14, 6; "11" gives 11, 0, 0; fields read as numbers
// the way a text-to-number conversion does (leading number, else 0).
NSOperatingSystemVersion NSMakeOperatingSystemVersionFromString(const QString &text);
// Compares as two decimal digits per component (MMmmpp): exact for 0..99.
bool NSOperatingSystemIsAtLeastVersion(const NSOperatingSystemVersion &version, std::int64_t major,
                                       std::int64_t minor, std::int64_t patch);

} // namespace Foundation
