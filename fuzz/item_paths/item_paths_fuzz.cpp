// An item's path as the window takes it: from a file URL (a drop, a second
// start on the bus, the stored last item and recent list) and from a
// command-line argument made absolute. The URL reads back to the bytes it
// was made from, and the absolute form is clean (as QDir::cleanPath makes
// it, but that no ".." climbs above "/") and stays as it is when made
// absolute again.
#include "common/fuzz_check.h"
#include "native/native_path.h"
#include "native/values.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// No empty, "." or ".." name, no slash at the end but for "/" itself.
bool isClean(std::string_view path)
{
    if (path == "/")
        return true;
    if (path.empty() || path.front() != '/' || path.back() == '/')
        return false;
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    if (bytes.find('\0') != std::string::npos)
        return 0;
    const pcore::BytePath path(bytes);

    // The text form keeps every byte, and tells UTF-8 from what is not.
    FUZZ_REQUIRE(native::bytePath(native::pathFromBytes(path)) == path);
    FUZZ_REQUIRE(native::isUtf8(path) == !native::hasKeptBytes(native::pathFromBytes(path)));

    // A path's file URL names the path again, byte for byte, also as the
    // URL handle that the window's followed item is made from.
    const pcore::BytePath absolute = native::absolutePath(path);
    if (!absolute.empty()) {
        FUZZ_REQUIRE(native::bytePathFromFileURL(native::fileURL(absolute)) == absolute);
        for (const bool folder : {false, true}) {
            const native::Ref<native::NSURL> handle = native::NSURL::fileURLWithPath(absolute, folder);
            FUZZ_REQUIRE(handle && handle->filePath() == absolute);
        }
    }

    // Any text read as a URL names a local path or nothing, never a crash;
    // what it names makes a URL that reads back the same.
    const QUrl url(QString::fromStdString(bytes), QUrl::StrictMode);
    const pcore::BytePath named = native::bytePathFromFileURL(url);
    if (!named.empty() && named.bytes().front() == '/' && named.bytes().find('\0') == std::string::npos)
        FUZZ_REQUIRE(native::bytePathFromFileURL(native::fileURL(named)) == named);

    // Absolute and clean; again it changes nothing.
    if (!bytes.empty()) {
        FUZZ_REQUIRE(isClean(absolute.bytes()));
        FUZZ_REQUIRE(native::absolutePath(absolute) == absolute);
    }
    // The same as QDir::cleanPath wherever that leaves no ".." above "/".
    if (!bytes.empty() && bytes.front() == '/') {
        const QString qtClean = QDir::cleanPath(native::pathFromBytes(path));
        if (!qtClean.startsWith(QLatin1String("/..")))
            FUZZ_REQUIRE(native::pathFromBytes(absolute) == qtClean);
    }
    return 0;
}
