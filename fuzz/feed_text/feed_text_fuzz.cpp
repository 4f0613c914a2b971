// A text of the update description as the update window shows it: no
// character shown as a mark is left in it, outside the first plane included,
// and each code point of the text is there in its order, as itself or as
// its mark "<U+XXXX>".
#include "common/fuzz_check.h"
#include "update_engine/feed_text.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // As UTF-8 (the description) and as UTF-16 units (lone surrogates too).
    const QString texts[] = {
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)),
        QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)),
    };
    for (const QString &text : texts) {
        const QString shown = FeedText::shown(text);
        FUZZ_REQUIRE(!FeedText::holdsHiddenControl(shown));
        if (!FeedText::holdsHiddenControl(text))
            FUZZ_REQUIRE(shown == text);
        qsizetype at = 0;
        for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
            const char32_t code = FeedText::codePointAt(text, i, &units);
            const QString expected = FeedText::isHiddenControl(code)
                                         ? QStringLiteral("<U+%1>").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper()
                                         : text.mid(i, units);
            FUZZ_REQUIRE(shown.mid(at, expected.size()) == expected);
            at += expected.size();
        }
        FUZZ_REQUIRE(at == shown.size());
    }
    return 0;
}
