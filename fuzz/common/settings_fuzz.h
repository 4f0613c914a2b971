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

// The values as the settings file keeps them: all but one under an empty
// key, which it leaves out (a line without a key is no "key=value").
native::Ref<native::NSDictionary> keptValues(const native::NSDictionary *values);

} // namespace fuzzing
