// An item handed to the window as a URL (a second start on the bus, a drop's
// text/uri-list, the stored last item): whatever path it names holding a
// NUL byte is refused whole (its refusal says so on one line, the system
// rule refuses it, and it cannot be held), and a path without one is refused
// by no such rule.
#include "common/fuzz_check.h"
#include "platform_core/held_item.h"
#include "platform_core/system_items.h"
#include "services/file_urls.h"

#include <QMimeData>
#include <QUrl>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool isOneLineOfPlainText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

void checkNamed(const QUrl &url)
{
    const std::optional<pcore::BytePath> path = FileUrls::localPath(url);
    if (!path)
        return;
    const QString refusal = FileUrls::nulRefusal(*path);
    FUZZ_REQUIRE(refusal.isEmpty() == !path->holdsNul());
    if (!path->holdsNul())
        return;
    FUZZ_REQUIRE(isOneLineOfPlainText(refusal));
    FUZZ_REQUIRE(pcore::isSystemItem(*path));
    pcore::HeldInFolder held;
    FUZZ_REQUIRE(held.open(*path) == EINVAL);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // One address, as the bus and the stored item give it.
    checkNamed(QUrl(QString::fromUtf8(bytes), QUrl::StrictMode));
    // A drop's list of addresses.
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), bytes);
    for (const QUrl &url : mime.urls())
        checkNamed(url);
    return 0;
}
