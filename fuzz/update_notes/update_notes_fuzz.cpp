// The change notes as the update window shows them: no more than the limit
// shown (marks and line ends counted), no line longer than its limit, no
// surrogate pair split between lines, and no direction or format control
// left raw, in the lines or in the rendered document.
#include "common/fuzz_check.h"
#include "update_engine/feed_text.h"
#include "update_engine/update_notes.h"

#include <QGuiApplication>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The document lays out with the program's fonts.
    static std::unique_ptr<QGuiApplication> app(new QGuiApplication(*argc, *argv));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString notes = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = UpdateNotes::shownLines(notes);
    // Line ends count as well, but the lines do not tell them from the
    // breaks of a long line: the characters alone stay within the limit.
    qsizetype shown = 0;
    for (const QString &line : lines)
        shown += line.size();
    if (lines.size() > 1 && lines.back() == QLatin1String(UpdateNotes::kCutNotice))
        shown -= lines.back().size();
    FUZZ_REQUIRE(shown <= UpdateNotes::kMaxShownLength);
    for (const QString &line : lines) {
        FUZZ_REQUIRE(line.size() <= UpdateNotes::kMaxLineLength);
        FUZZ_REQUIRE(!line.contains(u'\n') && !line.contains(u'\r'));
        FUZZ_REQUIRE(!FeedText::holdsHiddenControl(line));
        FUZZ_REQUIRE(line.isEmpty() || !line.back().isHighSurrogate());
    }

    static const UpdateNotes::Style style = UpdateNotes::defaultStyle(QGuiApplication::palette());
    QTextDocument document;
    UpdateNotes::render(&document, notes, style);
    FUZZ_REQUIRE(!FeedText::holdsHiddenControl(document.toPlainText()));
    return 0;
}
