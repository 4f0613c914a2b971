#include "native/file_reference_url.h"

#include "native/class_registry.h"
#include "native/native_path.h"

#include <QFile>
#include <sys/stat.h>

namespace native {

NATIVE_DEFINE_CLASS(NSFileReferenceURL, NSURL,
                    {"fileReferenceURL", "filePathURL", "isFileReferenceURL",
                     "checkResourceIsReachableAndReturnError:"})

NSFileReferenceURL::NSFileReferenceURL(QUrl url, std::shared_ptr<FileReference> reference)
    : NSURL(std::move(url)), m_reference(std::move(reference))
{
}

Ref<NSFileReferenceURL> NSFileReferenceURL::fileReferenceURL(const NSURL &fileURL)
{
    if (!fileURL.isFileURL())
        return {};
    std::shared_ptr<FileReference> ref = FileReference::make(fileURL.filePath().bytes());
    if (!ref)
        return {};
    return Ref<NSFileReferenceURL>::adopt(new NSFileReferenceURL(fileURL.url(), std::move(ref)));
}

Ref<NSURL> NSFileReferenceURL::filePathURL() const
{
    const std::optional<pcore::BytePath> path = presentPath();
    if (!path)
        return {};
    struct stat st {};
    bool folder = lstat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return NSURL::fileURLWithPath(pathFromBytes(*path), folder);
}

std::optional<pcore::BytePath> NSFileReferenceURL::presentPath() const
{
    std::optional<std::string> path = m_reference->currentPath();
    if (!path)
        return std::nullopt;
    return pcore::BytePath(std::move(*path));
}

NSObject *NSFileReferenceURL::copy() const
{
    return new NSFileReferenceURL(url(), m_reference);
}

bool isFileReferenceURL(const NSObject *url)
{
    return dynamic_cast<const NSFileReferenceURL *>(url) != nullptr;
}

} // namespace native
