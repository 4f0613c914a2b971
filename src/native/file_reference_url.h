// A file URL that names an item by its identity on its file system, so that
// it keeps naming the item after a rename or a move (it holds the item: see
// platform_core/held_item.h).
// Its own url() stays the file URL it was made from; filePathURL() gives the
// item's present place.
#pragma once

#include "native/values.h"
#include "platform_core/byte_path.h"
#include "platform_core/held_item.h"

#include <memory>
#include <optional>

namespace native {

class NSFileReferenceURL : public NSURL {
    NATIVE_DECLARE_CLASS
public:
    // A reference URL for the item at the file URL's path, or nullptr when
    // nothing is there (a final link is referenced itself).
    static Ref<NSFileReferenceURL> fileReferenceURL(const NSURL &fileURL);

    // A plain file URL of the item's present path, or nullptr when the item is
    // gone or its path no longer leads to it.
    Ref<NSURL> filePathURL() const;
    // The same as a path, byte for byte.
    std::optional<pcore::BytePath> presentPath() const;
    bool checkResourceIsReachable() const { return presentPath().has_value(); }

    NSObject *copy() const override;

private:
    NSFileReferenceURL(QUrl url, std::shared_ptr<const pcore::HeldItem> item);
    std::shared_ptr<const pcore::HeldItem> m_item;
};

// True for a URL made by NSFileReferenceURL::fileReferenceURL.
bool isFileReferenceURL(const NSObject *url);

} // namespace native
