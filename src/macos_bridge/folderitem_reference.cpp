/*
 * Keeps a file or folder as a URL handle and works out its present path, name, parent and validity
 * on demand. The path constructor picks a file-reference URL only for an item that exists and is
 * not fixed. Every query then branches on what the handle holds: a reference resolves through the
 * native layer, and a plain URL is read back as its stored path.
 */
#include "macos_bridge/folderitem_reference.h"
#include "native/native_path.h"

#include "native/autorelease_pool.h"
#include "native/file_reference_url.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// lstat looks at a link itself, so a link whose target is gone still counts as existing; an empty
// path answers false without a system call.
bool existsAt(const pcore::BytePath &path, bool *isFolder = nullptr)
{
    struct stat st {};
    bool exists = !path.empty() && lstat(path.c_str(), &st) == 0;
    if (isFolder)
        *isFolder = exists && S_ISDIR(st.st_mode);
    return exists;
}

} // namespace

folderitemReference::folderitemReference(native::Handle url) : OSObject(url) {}

folderitemReference::folderitemReference(const pcore::BytePath &path, bool fixed)
    : originalPath(path), useFixedPath(fixed)
{
    bool folder = false;
    const bool exists = existsAt(path, &folder);
    auto plain = native::NSURL::fileURLWithPath(path, folder);
    native::Ref<native::NSURL> url = plain;
    if (exists && !fixed) {
        // When no file-reference URL can be made, url stays the plain URL and the reference holds
        // the path itself.
        if (auto reference = native::NSFileReferenceURL::fileReferenceURL(*plain))
            url = reference;
    }
    setHandle(url.handle());
}

pcore::BytePath folderitemReference::nativePath() const
{
    auto *url = native::cast<native::NSURL>(handle());
    if (!url)
        return {};
    auto *reference = dynamic_cast<native::NSFileReferenceURL *>(url);
    // A plain URL answers its stored path whether or not anything is there.
    if (!reference)
        return url->filePath();
    if (std::optional<pcore::BytePath> now = reference->presentPath())
        return *now;
    // A reference that no longer resolves has no path of its own here.
    return existsAt(originalPath) ? originalPath : pcore::BytePath();
}

std::optional<pcore::BytePath> folderitemReference::folderitemValue() const
{
    const pcore::BytePath path = nativePath();
    if (path.empty())
        return std::nullopt;
    // A followed reference to a path where nothing was, and still nothing is,
    // names no item.
    if (!useFixedPath && !native::isFileReferenceURL(native::cast<native::NSURL>(handle())) && !existsAt(path))
        return std::nullopt;
    return path;
}

QString folderitemReference::displayName() const
{
    // Names are not localised here: the localised name is the name.
    return name();
}

QString folderitemReference::name() const
{
    auto *url = native::cast<native::NSURL>(handle());
    if (!url)
        return {};
    const pcore::BytePath path = nativePath();
    if (existsAt(path)) {
        // For a followed reference this is the item's present name, so a renamed item shows its
        // new name rather than the one in the URL.
        const QString n = QFileInfo(native::pathFromBytes(path)).fileName();
        if (!n.trimmed().isEmpty())
            return n;
    }
    return url->lastPathComponent();
}

std::unique_ptr<folderitemReference> folderitemReference::parent() const
{
    const pcore::BytePath path = nativePath();
    if (!existsAt(path))
        return nullptr;
    const QString text = native::pathFromBytes(path);
    if (QFileInfo(text).absoluteFilePath() == QLatin1String("/"))
        return std::make_unique<folderitemReference>(native::Handle(0));
    // The pool drains when parent returns; the new reference retains the folder URL before that,
    // so the URL outlives the pool.
    native::AutoreleasePool pool;
    // absolutePath makes the path absolute, resolving a relative one against the current
    // directory, then drops the last component, e.g. "/a/b" gives "/a".
    auto folder = native::NSURL::fileURLWithPath(QFileInfo(text).absolutePath(), true);
    return std::make_unique<folderitemReference>(folder.handle());
}

bool folderitemReference::isValid(QString &error) const
{
    auto *url = native::cast<native::NSURL>(handle());
    auto *reference = dynamic_cast<native::NSFileReferenceURL *>(url);
    // A reference asks the native layer whether its item can still be reached; a plain URL checks
    // its path with lstat, and a handle of 0 gives false.
    const bool reachable = reference ? reference->checkResourceIsReachable()
                                     : url && existsAt(url->filePath());
    if (reachable) {
        error.clear();
        return true;
    }
    error = QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened because there is no such file.")
                .arg(url ? url->lastPathComponent() : QString());
    return false;
}
