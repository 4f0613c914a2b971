// The plain-text report on one item that opens every run log and fills the
// information window.
#pragma once

#include "platform_core/byte_path.h"

#include <QString>

class itemReport {
public:
    // Builds the report anew: short path, permission table as it applies to
    // the current user, access-control list, sizes, quarantine properties and
    // the extended attributes. Changes nothing on disk beyond the write test
    // of itemChecks::immutableInfo.
    static QString collectInfo(const pcore::BytePath &path);

    // Bytes of one attribute value shown in the listing; longer values are cut
    // there with a note of their full size.
    static constexpr qsizetype kDumpLimit = 4096;
};
