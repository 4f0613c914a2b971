// Native values as framework values (QVariant), and values as log text.
//
// VornValue converts a native object, recursively, into a QVariant:
//   nil handle      -> invalid QVariant (Nil; reads as "" and 0)
//   NSNumber        -> by its objCType: "c" of a Boolean number and "B" -> bool;
//                      "c", "i", "s" -> int; "l", "q" -> qint64; "I", "S" -> uint;
//                      "L", "Q" -> quint64; "f" -> float; "d" -> double; any other
//                      type (such as "C") -> quint64 after a log line
//   NSString        -> QString
//   NSURL           -> a file object (QFileInfo) for "file://" URLs, else the URL text
//   NSColor         -> VornColor, through the converter the GUI layer installs
//   NSDictionary    -> QVariantMap; empty gives Nil; NSNull keys and values, and
//                      values that convert to Nil, are left out
//   NSArray         -> QVariantList; empty gives Nil. When element 0 is a dictionary
//                      only dictionaries are kept (an empty one as a Nil entry);
//                      otherwise NSNull elements are left out
//   NSDate          -> QDateTime in local time, the same instant
//   NSData          -> QByteArray
// Anything else, a bare NSNull included, is logged with its class name and
// throws native::UnsupportedFormatException.
//
// Foundation::init runs first when start-up has not run it yet.
//
// The file object of this code base is a QFileInfo with caching off (every
// query reads the file system afresh), made from the decoded local path.
#pragma once

#include "native/object.h"

#include <QFileInfo>
#include <QMetaType>
#include <QVariant>

#include <cstdint>
#include <functional>

namespace TAV2020 {

// A colour value: transparency in bits 24-31 (0 opaque), red 16-23, green 8-15, blue 0-7.
struct VornColor {
    std::uint32_t value = 0;
    bool operator==(const VornColor &o) const { return value == o.value; }
};

QVariant VornValue(native::Handle handle);
QVariant VornValue(const native::NSObject *obj);

// The file object of a path or file URL text ("file:///tmp/x" or "/tmp/x").
QFileInfo fileObject(const QString &pathOrFileUrl);

// Installed by the GUI layer: the colour value of an NSColor handle.
void setVornColorConverter(std::function<std::uint32_t(native::Handle)> converter);

} // namespace TAV2020

Q_DECLARE_METATYPE(TAV2020::VornColor)
