// A reference to a file or folder that follows it when it gets a new name or
// moves elsewhere on the same file system, with the path it was made from as
// fallback. Its handle is the URL it holds: a file-reference URL for an item
// that existed when the reference was made (native/file_reference_url.h),
// otherwise a plain file URL of the path.
#pragma once

#include "macos_bridge/os_object.h"
#include "platform_core/byte_path.h"

#include <QString>

#include <memory>
#include <optional>

class folderitemReference : public OSObject {
public:
    // Takes (retains) a URL handle as it is; 0 makes a reference that holds nothing.
    explicit folderitemReference(native::Handle url);
    // A reference to the item at path; with useFixedPath it keeps the path
    // instead of following the item.
    folderitemReference(const pcore::BytePath &path, bool useFixedPath);

    pcore::BytePath originalPath; // the path the reference was made from ("" for parent())
    bool useFixedPath = false;

    // The item's present path: where a followed item now is; else the path it
    // was made from when something is there; else "". A fixed path is given
    // as it is, whether or not anything is there.
    pcore::BytePath nativePath() const;
    // nativePath() as an item, or nothing for "" and for a followed
    // reference whose path has never held anything.
    std::optional<pcore::BytePath> folderitemValue() const;
    operator std::optional<pcore::BytePath>() const { return folderitemValue(); }

    QString displayName() const;
    // The item's name where it is now, or the last component of the URL.
    QString name() const;
    // The folder that holds the item, as a plain reference; nothing when the
    // item cannot be found; a reference that holds nothing for the root.
    std::unique_ptr<folderitemReference> parent() const;
    // True (error cleared) while the referenced item exists; false with the
    // reason when it has gone, or when the path now holds another item.
    bool isValid(QString &error) const;
};
