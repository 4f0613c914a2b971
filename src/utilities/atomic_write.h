// Atomic saves. A save builds the new item in a private temporary folder
// beside the destination (atomicSaveLocation), then puts it in the
// destination's place in one step and removes that folder
// (atomicSaveReplace). Items are named by their native path.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <optional>

namespace TAV2020 {

// A new, empty temporary folder on the destination's file system; for no
// destination, one beside the user's Desktop folder (or home folder when there
// is no Desktop). Nothing, with error set to "Temp: " and the reason, when
// none can be made (and errorNumber, when given, to the failure's errno). The
// folder belongs to the caller until a successful atomicSaveReplace removes it.
std::optional<QString> atomicSaveLocation(const std::optional<QString> &destination, bool create,
                                          QString &error, int *errorNumber = nullptr);

// Puts replacement (a file inside a folder from atomicSaveLocation) in the
// destination's place in one step and removes the then empty temporary
// folder; a folder that atomicSaveLocation did not make is never removed.
// False, with error set to the reason and nothing removed, when the system
// refuses.
bool atomicSaveReplace(const QString &destination, const QString &replacement, QString &error);

// Writes the JSON text (compact or indented) to the destination atomically.
// When no temporary folder can be made beside the destination, a private one
// in the system's temporary folder is used. On failure: false with error set
// ("<error number> <message>" for a failed write), and every temporary item
// removed; the destination is left as it was. On success error is untouched.
bool writeToFile(const QJsonDocument &json, const QString &destination, QString &error,
                 bool compact);

// Writes the bytes to the destination atomically, as writeToFile does.
bool writeBytesToFile(const QByteArray &data, const QString &destination, QString &error);

} // namespace TAV2020
