/*
 * Lays text out left to right by adding left-to-right marks around right-to-left runs, and gives
 * widgets that text while a copy gives back the text as it was given. layOut is the one layout
 * routine: shownLeftToRight uses it alone, and insertShown and givenSelection also take the index
 * of each mark it added. Text areas flag each added mark with a character format property, and
 * textWithoutLayoutMarks skips it when it builds the mime data of a copy. Labels keep the given
 * text in a dynamic property. A clipboard watcher, connected once, swaps a label's copied
 * selection for the same span of that given text. Tooltips, window titles and message boxes send
 * their texts through the same layout.
 */
#include "native/plain_text_gui.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QStringView>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace native {

namespace {

constexpr char16_t kLeftToRightMark = 0x200E;

bool isRightToLeft(QChar::Direction d)
{
    return d == QChar::DirR || d == QChar::DirAL;
}

// Surrogate pairs are decoded, so a character beyond the basic plane gets its real direction.
// Arabic numbers (DirAN) also count, so a text holding only those is laid out too.
bool holdsRightToLeft(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
        const QChar::Direction d = QChar::direction(code);
        if (isRightToLeft(d) || d == QChar::DirAN)
            return true;
    }
    return false;
}

// The text laid out left to right; added, when given, receives the index in
// the result of each mark the layout added.
QString layOut(const QString &text, std::vector<qsizetype> *added)
{
    // A text with nothing right to left comes back unchanged, and added stays empty.
    if (!holdsRightToLeft(text))
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 4 + 2);
    const auto mark = [&out, added] {
        if (added)
            added->push_back(out.size());
        out += QChar(kLeftToRightMark);
    };
    // The result always opens with a mark, so its first line starts left to right.
    mark();
    bool inRun = false;
    // For "a/א/b" the loop gives a mark, then a, /, א, then a mark before the second /, then / and
    // b. That is seven characters, and added is {0, 4}.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype n = 1;
        char32_t code = text[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            n = 2;
        }
        const QChar::Direction d = QChar::direction(code);
        // A combining mark goes with the letter before it.
        if (inRun && !isRightToLeft(d) && d != QChar::DirNSM) {
            mark();
            inRun = false;
        }
        out += QStringView(text).mid(i, n);
        if (isRightToLeft(d))
            inRun = true;
        // A mark after each line feed makes every line start left to right. A run before the line
        // feed is already closed, since a line feed is not right to left.
        if (code == u'\n')
            mark();
        i += n;
    }
    // A run that reaches the end of the text is closed too.
    if (inRun)
        mark();
    return out;
}

// The character format property that flags a mark the layout added.
constexpr int kLayoutMarkProperty = QTextFormat::UserProperty + 0x200E;

// The text a label was given, kept beside the text it shows.
constexpr const char *kGivenTextProperty = "tmGivenText";

// The label's selection as it was given: without the marks the layout added.
QString givenSelection(const QLabel &label)
{
    // The layout is made again from the given text to learn where each mark sits in the shown
    // text.
    const QString given = label.property(kGivenTextProperty).toString();
    std::vector<qsizetype> marks;
    const QString shown = layOut(given, &marks);
    const QString selected = label.selectedText().replace(QChar::ParagraphSeparator, u'\n');
    const qsizetype start = label.selectionStart();
    // When the label no longer shows that layout, or the selection does not match at
    // selectionStart, the selection is returned as it is rather than stripped at the wrong places.
    if (shown != label.text() || start < 0 || shown.mid(start, selected.size()) != selected)
        return selected;
    QString text;
    // Marks are in ascending order, so lower_bound finds the first one at or after start. With the
    // shown "a/א/b" and marks {0, 4}, a selection of four characters from 2 skips index 4 and
    // gives "/א/".
    auto mark = std::lower_bound(marks.begin(), marks.end(), start);
    for (qsizetype i = start; i < start + selected.size(); ++i) {
        if (mark != marks.end() && *mark == i) {
            ++mark;
            continue;
        }
        text += shown[i];
    }
    return text;
}

// A label selectable by mouse copies its selection through its own text
// control, which no subclass reaches: the copy is given back as the label
// was given it, for a label whose text went through setShownText.
void watchLabelCopies()
{
    static bool watching = false;
    // Only a widget application has a focus widget to look at. The static flag keeps it to one
    // connection per process.
    if (watching || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    watching = true;
    QClipboard *clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [clipboard] {
        // setText below changes the clipboard again and so emits dataChanged again; this flag
        // makes that nested call return at once.
        static bool rewriting = false;
        const auto *label = qobject_cast<QLabel *>(QApplication::focusWidget());
        if (rewriting || !label || !label->hasSelectedText() || !label->property(kGivenTextProperty).isValid())
            return;
        const QString copied = clipboard->text();
        // Only a copy equal to this label's current selection is rewritten; anything else put on
        // the clipboard is left alone.
        if (copied != label->selectedText().replace(QChar::ParagraphSeparator, u'\n'))
            return;
        const QString given = givenSelection(*label);
        if (given == copied)
            return;
        rewriting = true;
        clipboard->setText(given);
        rewriting = false;
    });
}

void showGiven(QLabel *label, const QString &text)
{
    // The property marks the label for the clipboard watcher and holds the text that
    // givenSelection maps the shown text back to.
    label->setProperty(kGivenTextProperty, text);
    label->setText(shownLeftToRight(text));
    watchLabelCopies();
}

QMimeData *plainMimeData(const QTextCursor &selection)
{
    auto *data = new QMimeData;
    // Only plain text with the layout marks removed is offered, so a paste carries neither the
    // marks nor any format.
    data->setText(textWithoutLayoutMarks(selection));
    return data;
}

} // namespace

QString shownLeftToRight(const QString &text)
{
    return layOut(text, nullptr);
}

void insertShown(QTextCursor &cursor, const QString &text)
{
    insertShown(cursor, text, cursor.charFormat());
}

void insertShown(QTextCursor &cursor, const QString &text, const QTextCharFormat &format)
{
    std::vector<qsizetype> marks;
    const QString shown = layOut(text, &marks);
    QTextCharFormat plain = format;
    // A caller's format that already carries the flag is cleared, so only the marks inserted here
    // are flagged.
    plain.clearProperty(kLayoutMarkProperty);
    QTextCharFormat markFormat = plain;
    markFormat.setProperty(kLayoutMarkProperty, true);
    // One edit block makes the whole insertion a single step.
    cursor.beginEditBlock();
    qsizetype from = 0;
    for (const qsizetype at : marks) {
        if (at > from)
            cursor.insertText(shown.mid(from, at - from), plain);
        cursor.insertText(QString(QChar(kLeftToRightMark)), markFormat);
        // Each mark sits at index at of shown, so the next plain part starts one past it.
        from = at + 1;
    }
    if (from < shown.size())
        cursor.insertText(shown.mid(from), plain);
    cursor.endEditBlock();
}

QString textWithoutLayoutMarks(const QTextCursor &selection)
{
    const QTextDocument *document = selection.document();
    if (!document)
        return QString();
    int start = selection.selectionStart();
    int end = selection.selectionEnd();
    // With nothing selected the whole document is taken. characterCount includes the separator
    // after the last block, hence the minus one.
    if (start == end) {
        start = 0;
        end = document->characterCount() - 1;
    }
    QString text;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        // The break between two blocks, when the selection holds it.
        if (block.position() > start)
            text += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Each fragment is clipped to [start, end). Every added mark goes in with markFormat,
            // so a fragment flagged with it holds only marks and is skipped whole.
            const int from = std::max(fragment.position(), start);
            const int to = std::min(fragment.position() + fragment.length(), end);
            if (from >= to || fragment.charFormat().boolProperty(kLayoutMarkProperty))
                continue;
            text += QStringView(fragment.text()).mid(from - fragment.position(), to - from);
        }
    }
    return text;
}

ShownPlainTextEdit::ShownPlainTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
}

void ShownPlainTextEdit::setShownText(const QString &text)
{
    // Clearing first leaves the cursor at the start of an empty document, so the new text replaces
    // all of the old.
    clear();
    QTextCursor cursor(document());
    insertShown(cursor, text);
}

QMimeData *ShownPlainTextEdit::createMimeDataFromSelection() const
{
    // The edit's own cursor holds the selection that the copy or drag is made from.
    return plainMimeData(textCursor());
}

ShownTextEdit::ShownTextEdit(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
}

QMimeData *ShownTextEdit::createMimeDataFromSelection() const
{
    return plainMimeData(textCursor());
}

QLabel *plainLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // The text is set as given, without the left-to-right layout; setShownText adds the layout.
    label->setText(text);
    return label;
}

void setShownText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    showGiven(label, text);
}

QString plainToolTipText(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // pre-wrap keeps blanks and line breaks as written. Escaping after the layout turns every <, >
    // and & into an entity, so the text cannot form markup.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + shownLeftToRight(text).toHtmlEscaped()
         + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(plainToolTipText(text));
}

void setPlainToolTip(QAction *action, const QString &text)
{
    action->setToolTip(plainToolTipText(text));
}

QString plainWindowTitle(const QString &title)
{
    // Qt shows "[*][*]" as "[*]" and takes a lone "[*]" for its mark.
    QString shown = shownLeftToRight(title);
    shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return shown;
}

void setPlainWindowTitle(QWidget *window, const QString &title)
{
    window->setWindowTitle(plainWindowTitle(title));
}

PlainMessageBox::PlainMessageBox(QWidget *parent) : QMessageBox(parent)
{
    setTextFormat(Qt::PlainText);
}

PlainMessageBox::PlainMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons,
                                 QWidget *parent)
    : QMessageBox(icon, plainWindowTitle(title), QString(), buttons, parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

void PlainMessageBox::setText(const QString &text)
{
    setTextFormat(Qt::PlainText);
    QMessageBox::setText(shownLeftToRight(text));
    // qt_msgbox_label is the object name of the label that QMessageBox shows its text in. When it
    // is found, the label keeps the given text for copies.
    if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        showGiven(label, text);
}

void PlainMessageBox::setInformativeText(const QString &text)
{
    QMessageBox::setInformativeText(shownLeftToRight(text));
    // The informative text has a label of its own, made by the call above.
    if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        // Links in the label are not opened outside the program.
        label->setOpenExternalLinks(false);
        showGiven(label, text);
    }
}

} // namespace native
