/*
 * Makes reference URLs. fileReferenceURL holds the item at a file URL's path through a
 * pcore::HeldItem. filePathURL, presentPath and checkResourceIsReachable all ask that held item
 * where it is now. copy() shares the same held item through the shared_ptr, so the item stays held
 * while any copy lives.
 */
#include "native/file_reference_url.h"

#include "native/class_registry.h"
#include "native/native_path.h"

#include <QFile>
#include <sys/stat.h>

namespace native {

NATIVE_DEFINE_CLASS(NSFileReferenceURL, NSURL,
                    {"fileReferenceURL", "filePathURL", "isFileReferenceURL",
                     "checkResourceIsReachableAndReturnError:"})

NSFileReferenceURL::NSFileReferenceURL(QUrl url, std::shared_ptr<const pcore::HeldItem> item)
    : NSURL(std::move(url)), m_item(std::move(item))
{
}

Ref<NSFileReferenceURL> NSFileReferenceURL::fileReferenceURL(const NSURL &fileURL)
{
    if (!fileURL.isFileURL())
        return {};
    std::optional<pcore::HeldItem> item = pcore::HeldItem::hold(fileURL.filePath());
    if (!item)
        return {};
    return Ref<NSFileReferenceURL>::adopt(
        new NSFileReferenceURL(fileURL.url(), std::make_shared<const pcore::HeldItem>(std::move(*item))));
}

Ref<NSURL> NSFileReferenceURL::filePathURL() const
{
    const std::optional<pcore::BytePath> path = presentPath();
    if (!path)
        return {};
    // lstat does not follow a final link, so only a real folder at the present path counts as a
    // folder. A failed lstat counts as not a folder.
    struct stat st {};
    bool folder = lstat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return NSURL::fileURLWithPath(pathFromBytes(*path), folder);
}

std::optional<pcore::BytePath> NSFileReferenceURL::presentPath() const
{
    return m_item->presentPath();
}

NSObject *NSFileReferenceURL::copy() const
{
    return new NSFileReferenceURL(url(), m_item);
}

bool isFileReferenceURL(const NSObject *url)
{
    return dynamic_cast<const NSFileReferenceURL *>(url) != nullptr;
}

} // namespace native
