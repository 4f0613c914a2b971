// Extended attributes of an item, read and written without following a final
// symbolic link. A name without a namespace prefix lives in the user
// namespace ("com.apple.quarantine" is "user.com.apple.quarantine").
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace TAV2020 {

// Writes the value, creating the attribute or replacing an existing one
// (an empty one included). False when the system refuses.
bool xattrSet(const QString &path, const QString &name, const QByteArray &value);

// The value, or nothing when the attribute is absent, empty or unreadable.
std::optional<QByteArray> xattrGet(const QString &path, const QString &name);

} // namespace TAV2020
