/*
 * Fills the main window's summary of one item: its name cut to one line, detail lines for kind,
 * date, size, rights, immutability and volume, and an optional note. It then sizes and places the
 * text area and the options panel inside the group box. updateFileInfo drives it all: it clears
 * the area, appends pieces built by NSAttributedString through appendAttributedString, and
 * measures the text with and without the note. It passes those measures to place and moves the
 * widgets by window-coordinate tops through setWindowTop. Last, it enables "Access Lists" from the
 * volume's ACL support.
 */
#include "inspection/item_summary.h"
#include "native/native_path.h"

#include "inspection/volume_info.h"
#include "native/plain_text_gui.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"
#include "utilities/file_info.h"
#include "utilities/formatting.h"
#include "utilities/glyphs_gui.h"
#include "utilities/types.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QDateTime modificationDate(const pcore::BytePath &path)
{
    struct stat st;
    // A failed lstat gives an invalid QDateTime.
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    // Nanoseconds are cut down to whole milliseconds, so 123456789 ns adds 123 ms.
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000);
}

// Read is checked with the effective ids; Write and Execute come from other helpers. An empty list
// is shown as "None".
QStringList accessRights(const pcore::BytePath &path)
{
    QStringList rights;
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0)
        rights << QStringLiteral("Read");
    if (itemChecks::isWritable(path))
        rights << QStringLiteral("Write");
    if (TAV2020::isExecutable(path))
        rights << QStringLiteral("Execute");
    return rights;
}

int windowTop(const QWidget *widget)
{
    return widget->mapTo(widget->window(), QPoint(0, 0)).y();
}

// Turns a top in window coordinates into the parent's coordinates before moving. For example, a
// parent at window top 40 and a wanted top of 100 give y = 60. A top-level widget is moved by the
// value itself.
void setWindowTop(QWidget *widget, int top)
{
    const int parentTop = widget->parentWidget() && !widget->isWindow() ? windowTop(widget->parentWidget()) : 0;
    widget->move(widget->x(), top - parentTop);
}

} // namespace

QStringList itemSummary::detailLines(const pcore::BytePath &bytes)
{
    const QString tab(u'\t');
    QStringList lines;
    lines << QStringLiteral("Kind:") + tab
                 + TAV2020::smartTitleCase(QString::fromStdString(TAV2020::UTIDescription(bytes.bytes())));
    lines << QStringLiteral("Modified:") + tab + TAV2020::abbreviatedDateAndTime(modificationDate(bytes));
    const std::uint64_t size = TAV2020::totalFileSize(bytes);
    // A size of zero leaves out the Size line.
    if (size > 0)
        lines << QStringLiteral("Size:") + tab + TAV2020::formatBytes(size, QStringLiteral(".00"));
    const QStringList rights = accessRights(bytes);
    lines << QStringLiteral("Access: ") + tab
                 + (rights.isEmpty() ? QStringLiteral("\u26a0\ufe0f None")
                                     : TAV2020::smartJoin(rights, QStringLiteral(", "), QStringLiteral(" & ")));
    const std::optional<QStringList> reasons = itemChecks::immutableInfo(bytes);
    if (reasons && !reasons->isEmpty())
        lines << QStringLiteral("Immutable:") + tab
                     + TAV2020::smartJoin(*reasons, QStringLiteral(", "), QStringLiteral(" & "));
    if (inspection::volumeIsLocal(bytes) == false)
        lines << QStringLiteral("Volume:") + tab + QStringLiteral("Is a Networked volume");
    return lines;
}

std::optional<attributedPiece> itemSummary::NSAttributedString(const QString &text, const QFont *font,
                                                               const QColor *color, const QTextBlockFormat *paragraph)
{
    // Without a font nothing is appended, since both callers in updateFileInfo append only a
    // returned piece.
    if (!font) {
        qDebug("mainWindow.NSAttributedString inNSFont = nil");
        return std::nullopt;
    }
    attributedPiece piece{text, *font, std::nullopt, std::nullopt};
    if (color)
        piece.color = *color;
    if (paragraph)
        piece.paragraph = *paragraph;
    return piece;
}

void itemSummary::appendAttributedString(QTextEdit *area, const attributedPiece &piece)
{
    QTextCursor cursor(area->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setFont(piece.font);
    if (piece.color)
        format.setForeground(*piece.color);
    // The block format applies to the block at the end, where the text starts. A piece without a
    // paragraph resets that block to the default format, so the note does not inherit the detail
    // lines' indent.
    cursor.setBlockFormat(piece.paragraph.value_or(QTextBlockFormat()));
    native::insertShown(cursor, piece.text, format);
}

QTextBlockFormat itemSummary::tabStyle()
{
    QTextBlockFormat style;
    // A negative first-line indent equal to the left margin starts each label at the left edge and
    // each value at the 80-point tab. Wrapped lines of a value then align under it at 80.
    style.setTabPositions({QTextOption::Tab(80, QTextOption::LeftTab)});
    style.setTextIndent(-80);
    style.setLeftMargin(80);
    return style;
}

itemSummary::placement itemSummary::place(double contentHeight, int groupTop, int groupHeight, int optionsHeight,
                                          double noteHeight)
{
    // room is the group height less the options panel and 52 points.
    const int room = groupHeight - (optionsHeight + 52);
    placement p{};
    // The text height is the content without the note, cut to whole points and capped at room.
    p.textHeight = std::min(static_cast<int>(std::trunc(contentHeight - noteHeight)), room);
    const int freeSpace = groupHeight - (optionsHeight + p.textHeight + 20);
    p.textTop = static_cast<int>(std::trunc(groupTop + freeSpace / 2.0));
    p.optionsTop = p.textTop + p.textHeight + 20;
    // Example: groupHeight 300 and optionsHeight 100 give room 148. Content 150 with a 30-point
    // note gives textHeight 120, freeSpace 60, textTop groupTop+30 and optionsTop groupTop+150.
    // The note then moves the top to max(groupTop+16, groupTop) = groupTop+16, and textHeight
    // becomes 134. optionsTop stays the same.
    if (noteHeight > 0) {
        // The note grows the text upwards, as far as the group box's margin,
        // by whole points: a part of one would bring up a scroll bar.
        const int top = std::max(groupTop + (groupHeight - (optionsHeight + room + 20)) / 2,
                                 p.textTop - (static_cast<int>(std::ceil(contentHeight)) - p.textHeight));
        p.textHeight += p.textTop - top;
        p.textTop = top;
    }
    return p;
}

// An unknown answer enables the option, logging only when a log function is set.
bool itemSummary::accessListsEnabled(const pcore::BytePath &path, const inspectionLog &log)
{
    const std::optional<bool> supported = inspection::volumeSupportsAcls(path);
    if (!supported) {
        if (log)
            log(QStringLiteral("Failed to get NSURLVolumeSupportsExtendedSecurityKey from the volume"));
        return true;
    }
    return *supported;
}

void itemSummary::updateFileInfo(const summaryControls &controls, const pcore::BytePath &path,
                                 const inspectionLog &log)
{
    if (controls.setIcon)
        controls.setIcon(path);

    QTextEdit *area = controls.textArea;
    // Clearing first means the later measures cover only this item's text.
    area->clear();
    const QPalette palette = area->palette();

    QFont nameFont = QApplication::font();
    nameFont.setPointSizeF(18);
    nameFont.setWeight(QFont::Medium);
    const QColor label = palette.color(QPalette::WindowText);
    // A long name is shortened in the middle to one line, so that the details
    // stay in view; the whole name is then the text area's tooltip.
    const QString wholeName = inspection::itemDisplayName(path);
    // Inside the area's frame (its style may draw a focus ring there).
    area->ensurePolished();
    // The width left for the name: the contents width less the document margin on both sides, with
    // room kept for a vertical scroll bar.
    const int room = area->contentsRect().width() - 2 * int(std::ceil(area->document()->documentMargin()))
                     - area->verticalScrollBar()->sizeHint().width();
    const QString shownName = TAV2020::elidedName(wholeName, QFontMetrics(nameFont), room);
    // The tooltip is cleared when the name was not shortened.
    native::setPlainToolTip(area, shownName == wholeName ? QString() : wholeName);
    if (const auto name = NSAttributedString(shownName + u'\n', &nameFont, &label, nullptr))
        appendAttributedString(area, *name);

    const QFont detailFont = QApplication::font();
    // Small text, readable on the main window's background and its lines: the
    // area itself is transparent, and once polished its own window colour is too.
    const QColor behind = area->window()->palette().color(QPalette::Window);
    // The placeholder colour is adjusted to reach kSmallTextContrast against the faint line colour
    // laid over the window background.
    const QColor secondary =
        TAV2020::readableOn(palette.color(QPalette::PlaceholderText),
                            TAV2020::composite(TAV2020::faintLineColor(), behind), TAV2020::kSmallTextContrast);
    const QTextBlockFormat style = tabStyle();
    if (const auto details = NSAttributedString(u'\n' + detailLines(path).join(u'\n'), &detailFont, &secondary, &style))
        appendAttributedString(area, *details);
    // Setting the text width to the viewport width before measuring makes the height include the
    // wrapping of long lines.
    area->document()->setTextWidth(area->viewport()->width());
    // The height before the note. Its difference from the final height is passed to place as the
    // note's height.
    const double withoutNote = area->document()->size().height();
    if (!controls.note.isEmpty()) {
        if (const auto note = NSAttributedString(u'\n' + controls.note, &detailFont, &label, nullptr))
            appendAttributedString(area, *note);
    }

    const double textHeight = area->document()->size().height();
    // The text and the frame around it (where the area shows its focus).
    const double contentHeight = textHeight + (area->height() - area->contentsRect().height());
    const placement p = place(contentHeight, windowTop(controls.groupBox), controls.groupBox->height(),
                              controls.options->height(), textHeight - withoutNote);
    // The area is resized and shown before the tops are set, so each move uses the widget's final
    // size.
    area->resize(area->width(), p.textHeight);
    controls.options->setVisible(true);
    area->setVisible(true);
    if (controls.iconDisplay)
        controls.iconDisplay->setVisible(true);
    setWindowTop(area, p.textTop);
    setWindowTop(controls.options, p.optionsTop);

    if (controls.accessLists)
        controls.accessLists->setEnabled(accessListsEnabled(path, log));
}
