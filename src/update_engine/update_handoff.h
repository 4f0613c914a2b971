// The archive handed to the package installer: always a file in the private
// Updates folder (update_folders.h), copied there first when it was saved
// elsewhere, checked on its open descriptor (a plain file of ours, size "c"
// and fingerprint "h") right before the hand-off, and named by a path on
// which nobody but this user and the administrator can change anything.
#pragma once

#include "platform_core/byte_path.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace UpdateHandOff {

// The path to hand to the installer for the archive at file, checked against
// the item with the fingerprint key; nothing, with reason set, when it does
// not pass.
std::optional<pcore::BytePath> prepare(const QString &file, const QJsonObject &item,
                                       const QByteArray &fingerprintKey, QString &reason);

} // namespace UpdateHandOff
