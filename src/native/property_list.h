// Property lists in the XML format (plist version 1.0).
//
// Types: dictionary (text keys), array, string, integer, real, true/false,
// date (ISO 8601, UTC) and data (Base64). Integers read as NSNumber "q"
// (or "Q" when they only fit unsigned), reals as "d", true/false as the
// Boolean numbers. Binary property lists are recognised and refused with an
// "unsupported" error. Errors are NSErrors of NSCocoaErrorDomain whose
// localizedDescription tells what went wrong.
#pragma once

#include "native/containers.h"
#include "native/error.h"

#include <QByteArray>

namespace native {

enum : std::uint64_t {
    NSPropertyListOpenStepFormat = 1,
    NSPropertyListXMLFormat_v1_0 = 100,
    NSPropertyListBinaryFormat_v1_0 = 200,
};

enum : std::uint64_t {
    NSPropertyListImmutable = 0,
    NSPropertyListMutableContainers = 1,
    NSPropertyListMutableContainersAndLeaves = 2,
};

enum : qint64 {
    NSPropertyListReadCorruptError = 3840,
    NSPropertyListReadUnknownVersionError = 3841,
    NSPropertyListWriteInvalidError = 3851,
};

// True when obj and everything inside it can be written as a property list.
bool isPropertyList(const NSObject *obj);

// The XML bytes of a property list; an empty array and *error set when the
// object holds something that is no property-list type or the format is not XML.
QByteArray serializePropertyList(const NSObject *root, std::uint64_t format, Ref<NSError> *error);

// Parses XML property-list bytes. options: NSPropertyListImmutable or one of
// the mutable forms (containers become NSMutableArray/NSMutableDictionary).
// *formatFound (when given) receives the format that was recognised.
Ref<NSObject> parsePropertyList(const QByteArray &bytes, std::uint64_t options,
                                std::uint64_t *formatFound, Ref<NSError> *error);

// Reads and parses a property-list file. A missing or unreadable file gives
// an NSCocoaErrorDomain error 260 (no such file) or 257 (no permission).
Ref<NSObject> readPropertyListFile(const QString &path, std::uint64_t options, Ref<NSError> *error);

} // namespace native
