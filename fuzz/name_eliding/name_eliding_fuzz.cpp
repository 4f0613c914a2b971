// A name shortened in its middle for a room: never wider than the room, and
// each side of the ellipsis a piece of the shown name that reads as a name
// escapedText writes, so that no escape shows half. Any other text is
// shortened within the room too, from its own ends.
#include "common/fuzz_check.h"
#include "platform_core/escaped_text.h"
#include "utilities/glyphs_gui.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

const QChar kEllipsis(0x2026);

// Whether `elided` is a head of `whole`, the ellipsis and a tail of it, each
// side spelt as escapedText spells a name when `escaped`.
bool isHeadAndTail(const QString &elided, const QString &whole, bool escaped)
{
    for (qsizetype at = elided.indexOf(kEllipsis); at != -1; at = elided.indexOf(kEllipsis, at + 1)) {
        const QString head = elided.left(at);
        const QString tail = elided.mid(at + 1);
        if (!whole.startsWith(head) || !whole.endsWith(tail) || head.size() + tail.size() >= whole.size())
            continue;
        if (!escaped ||
            (pcore::textFromEscaped(head.toStdString()) && pcore::textFromEscaped(tail.toStdString())))
            return true;
    }
    return false;
}

void check(const QString &whole, const QFontMetrics &metrics, int width, bool escaped)
{
    const QString elided = TAV2020::elidedName(whole, metrics, width);
    FUZZ_REQUIRE(metrics.horizontalAdvance(elided) <= width);
    if (elided == whole)
        return;
    FUZZ_REQUIRE(metrics.horizontalAdvance(whole) > width);
    if (elided.isEmpty())
        FUZZ_REQUIRE(metrics.horizontalAdvance(kEllipsis) > width);
    else
        FUZZ_REQUIRE(isHeadAndTail(elided, whole, escaped));
}

} // namespace

// Font lookups of fontconfig keep their caches for the life of the process
// (as scripts/sanitizer-leaks.supp says for the test runs); names in many
// scripts make many of them.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Widths are those of the program's fonts.
    static std::unique_ptr<QGuiApplication> app(new QGuiApplication(*argc, *argv));
    return 0;
}

// The first two bytes are the room in pixels, the rest the bytes of a name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int width = (data[0] << 8 | data[1]) % 1200;
    const std::string name(reinterpret_cast<const char *>(data) + 2, size - 2);
    static const QFontMetrics metrics(QGuiApplication::font());
    check(QString::fromStdString(pcore::escapedText(name)), metrics, width, true);
    check(QString::fromStdString(name), metrics, width, false);
    return 0;
}
