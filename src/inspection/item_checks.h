// The checks the main window makes of an item before and while it takes it.
#pragma once

#include "platform_core/byte_path.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// Receives the run-log lines of a check (the main window's addToLog).
using inspectionLog = std::function<void(const QString &)>;

class itemChecks {
public:
    // True refuses the item (a volume, an operating-system item, an item on a
    // read-only mount) and puts the reason into message; false accepts it and
    // leaves message alone. Every call logs "Checking item ..." first.
    static bool checkItem(const pcore::BytePath &path, QString &message, const inspectionLog &log = {});

    // Writes the test attribute on the item and takes it away again; an
    // attribute of that name that was already there keeps its value. 0 when
    // the item accepted the write, else the error number with its word in
    // message ("Denied", "Not permitted", "Unknown"; -1 and "Invalid").
    static std::int64_t permissionsTest(const pcore::BytePath &path, QString &message);

    // Why a non-writable item cannot be changed, in this order: "System"
    // (append-only), "Locked" (immutable), "Volume" (read-only mount), then
    // "Permissions" when the write test is refused for want of rights (a
    // refusal that a lock flag explains adds nothing). None for a writable item.
    static std::optional<QStringList> immutableInfo(const pcore::BytePath &path);

    // Whether the current user may change the item: write access granted and
    // neither the immutable nor the append-only attribute set.
    static bool isWritable(const pcore::BytePath &path);

    // The name of the test attribute as the kernel stores it.
    static const char *testAttributeName();
};
