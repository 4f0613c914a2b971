// What the report and the summary read of an item besides its mode: account
// names, the user's groups, the access-control list, quarantine properties and
// the listing of extended attributes.
#pragma once

#include "platform_core/byte_path.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>
#include <string_view>

#include <sys/types.h>

namespace inspection {

// Login name of a user id; the id as a number when no user has it.
QString userName(uid_t uid);

// Name of a group id; the id as a number when no group has it.
QString groupName(gid_t gid);

// Login name of the user this process runs as.
QString currentUserName();

// Names of every group the current user belongs to (primary and supplementary).
QSet<QString> currentUserGroupNames();

// The item's POSIX ACL as text when it has entries beyond its mode bits
// (default entries of a folder follow with "default:" before each); none
// otherwise. errorText is set, and none answered, when it cannot be read.
std::optional<QString> extendedAcl(const QString &path, QString *errorText);
std::optional<QString> extendedAcl(const pcore::BytePath &path, QString *errorText);

// The item's quarantine attribute, parsed; its texts escaped as names are
// (pcore::escapedText).
struct QuarantineFacts {
    QString agentName;       // LSQuarantineAgentName, "" when it names none
    QDateTime timeStamp;     // LSQuarantineTimeStamp, to the second
    QString eventIdentifier; // LSQuarantineEventIdentifier, "" when none
};

// None when the item has no quarantine attribute, or it cannot be read or
// parsed (a time no millisecond count holds included).
std::optional<QuarantineFacts> quarantineProperties(const QString &path);
std::optional<QuarantineFacts> quarantineProperties(const pcore::BytePath &path);
// The same read from the attribute's value.
std::optional<QuarantineFacts> quarantineFacts(std::string_view value);

// "name:" lines of the item's user attributes, each followed by a hex dump
// (offset, 16 bytes, printable characters) cut after limit bytes.
QString extendedAttributesListing(const QString &path, qsizetype limit);
QString extendedAttributesListing(const pcore::BytePath &path, qsizetype limit);

} // namespace inspection
