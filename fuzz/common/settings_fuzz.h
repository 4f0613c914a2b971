// What the settings targets share: a folder of their own for the files they
// write, made once and removed at exit; system log lines kept out of the
// system's log; and the comparison of values read back.
#pragma once

#include "native/containers.h"

#include <QByteArray>
#include <QString>

namespace fuzzing {

// The folder's path (made on first use, in /dev/shm where it can be).
const QString &scratchFolder();
// Replaces the file at `path` with the bytes.
bool writeFile(const QString &path, const QByteArray &bytes);

// Drops the program's system log lines (one a run would flood the log).
void quietSystemLog();

// The same values: equal, or of the same settings text (a real that is
// not a number is equal to nothing, itself included).
bool sameValues(const native::NSObject *a, const native::NSObject *b);

// Whether the values hold what the settings file does not give back yet:
// half a surrogate pair in a key or a string (from a \x or %U escape of the
// file, or a character reference of a property list), which is written as
// U+FFFD; an empty key, whose value the file leaves out; and
// a string that starts or ends with a blank other than a space or a tab
// (U+00A0, U+2003, ...), which comes back without it or changed ("e=\xa0",
// "h=\xa0\"). Their way back is not asserted until the file keeps them.
bool notKeptYet(const native::NSDictionary *values);

} // namespace fuzzing
