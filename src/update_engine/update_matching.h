// Reading the update description: the top-level checks of its JSON payload
// and the rules that choose the one item to offer, with their update-log
// lines and the combined change notes of every accepted item.
#pragma once

#include "native/process_info.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// How a window's check treats its result.
enum updateOperationModeValue : std::int64_t {
    interactive = 0,
    silent = 2,
};

using OSVersion = native::OperatingSystemVersion;

// (major, minor, patch) compared as numbers.
bool isAtLeastVersion(const OSVersion &version, const OSVersion &minimum);
// "12.8" is 12.8.0; fields read as leading numbers, further fields ignored.
OSVersion versionFromString(const QString &text);

// Outcome of the top-level checks of a verified payload.
struct DescriptionCheck {
    bool ok = false;
    QJsonObject root;
    QString errorTitle;
    QString errorMessage;
    QString logLine; // written before the error, when the check writes one
};

// A payload whose objects repeat a key is refused as malformed.
DescriptionCheck checkDescription(const QByteArray &payload, const QString &appBundleIdentifier);

// The first key that an object of the JSON text holds twice, if any.
std::optional<QString> duplicateKey(const QByteArray &json);

// The date of a description: the newest release date "d" of its items
// (invalid when none can be read).
QDateTime descriptionDate(const QJsonObject &root);

// Everything about the running program and its settings that matching uses.
struct MatchInputs {
    QString architecture;
    OSVersion osVersion;
    double buildDateTotalSeconds = 0; // seconds since 1970 at GMT
    updateOperationModeValue mode = interactive;
    bool showPrereleases = false;
    QString ignoreUpdateID;
    QDateTime now; // for the relative release dates; invalid means the current time
};

// Runs every item of the description through the rules. Returns a copy of
// the first accepted item with "i" replaced by the combined change notes, or
// nothing. Every line goes to log.
std::optional<QJsonObject> matchItems(const QJsonObject &root, const MatchInputs &inputs,
                                      const std::function<void(const QString &)> &log);

// The change-notes block of one accepted item.
QString changeNotesBlock(const QJsonObject &item, const QDateTime &now);
