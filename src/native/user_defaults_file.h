// The preferences file: Qt's INI form (as QSettings reads and writes it),
// one "key=value" line per stored key in its [General] section (keys of
// another section read as "section/key"), each value
// in a typed text a person can read and edit:
//   true, false                 a Boolean
//   42, -7                      an integer
//   1.5, 3.0, 1e+20, nan, inf   a real (always with a point, an exponent or a word)
//   2026-12-15T10:00:00Z        a date (UTC; milliseconds when it has them)
//   <0a1bff>                    data, in hex
//   (a, "b, c", 3)              an array of such values
//   {key = value; other = 2;}   a dictionary of such values
//   anything else               a string, as it stands
// A string that would read as another form is written between double quotes,
// with \" and \\ inside; inside an array or a dictionary a string is quoted
// unless it is a single word of letters, digits and "/._-+~:@%".
// Every value reads back with its type and contents.
#pragma once

#include "native/containers.h"

#include <QString>

namespace native::UserDefaultsFile {

// The text of one value; empty for an object that is no property list.
QString valueText(const NSObject *value);

// The value a text stands for (a string when it is no other form).
Ref<NSObject> valueFromText(const QString &text);

// Replaces the file with the values, atomically (the folder must exist).
// QSettings itself is not used: it keeps what it read and what it failed to
// write of a path for the whole process, and takes paths as text only.
// False, with the reason, when it could not be written.
bool write(const QString &path, const NSDictionary *values, QString &reason);

enum class ReadResult { read, unreadable, malformed };
// Reads the file's values into *values. unreadable: the file could not be
// opened; malformed: it is no UTF-8 text of "[section]" and "key=value"
// lines, blank lines and comments (";" or "#") (reason says why).
ReadResult read(const QString &path, Ref<NSMutableDictionary> *values, QString &reason);

} // namespace native::UserDefaultsFile
