/*
 * Geometry, text-measurement and decoration helpers for Qt widgets under native-style names. Every
 * entry point except the document overload of updateLinks first passes its widget through
 * required. required throws NilObjectException for a null pointer, so a null widget raises an
 * exception instead of being dereferenced.
 */
#include "utilities/controls_gui.h"

#include "native/exceptions.h"
#include "utilities/color_gui.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace TAV2020 {

namespace {

template <class T>
T *required(T *p)
{
    if (!p)
        throw native::NilObjectException();
    return p;
}

} // namespace

double bottom(const QWidget *control)
{
    required(control);
    return static_cast<double>(control->y()) + control->height();
}

double right(const QWidget *control)
{
    required(control);
    return static_cast<double>(control->x()) + control->width();
}

qint64 trueTop(const QWidget *control)
{
    qint64 top = 0;
    // Sums y offsets from the control up to, but not including, its window, giving a position
    // relative to the window. For example, a control at y 10 in a frame at y 30 gives 40; a window
    // itself gives 0.
    for (const QWidget *w = required(control); w && !w->isWindow(); w = w->parentWidget())
        top += w->y();
    return top;
}

qint64 trueLeft(const QWidget *control)
{
    qint64 left = 0;
    for (const QWidget *w = required(control); w && !w->isWindow(); w = w->parentWidget())
        left += w->x();
    return left;
}

QTextEdit *NSTextView(QWidget *textArea)
{
    // Answers null, without throwing, for a widget that is not a QTextEdit; only a null widget
    // throws.
    return qobject_cast<QTextEdit *>(required(textArea));
}

QSizeF contentSize(QWidget *textArea)
{
    QTextEdit *view = NSTextView(textArea);
    // A widget that is not a text edit answers its own widget size.
    if (!view)
        return QSizeF(textArea->width(), textArea->height());
    QTextDocument *doc = view->document();
    // Setting the text width to the viewport width makes the layout wrap as it is shown before the
    // size is read.
    doc->setTextWidth(view->viewport()->width());
    doc->documentLayout()->documentSize(); // lays the whole text out
    const QSizeF used = doc->documentLayout()->documentSize();
    // The width is capped at the viewport width; the height is the full laid-out height.
    return QSizeF(std::min(used.width(), static_cast<qreal>(view->viewport()->width())), used.height());
}

double contentWidth(const QLabel *label)
{
    const QFontMetricsF metrics(required(label)->font());
    return metrics.horizontalAdvance(label->text());
}

double contentHeight(const QLabel *label)
{
    required(label);
    const QFontMetricsF metrics(label->font());
    const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // The rectangle is 10000 high so that wrapped text is measured at the label's current width
    // without being cut off.
    return metrics.boundingRect(QRectF(0, 0, label->width(), 10000.0), flags, label->text()).height();
}

void addShadow(QWidget *control, double dx, double dy, double blurRadius, ColorValue color)
{
    // The effect is parented to the control, and setGraphicsEffect deletes any effect the control
    // had before.
    auto *shadow = new QGraphicsDropShadowEffect(required(control));
    shadow->setOffset(dx, dy);
    shadow->setBlurRadius(blurRadius);
    shadow->setColor(toQColor(color));
    control->setGraphicsEffect(shadow); // the control owns it from now on
}

void updateLinks(QTextEdit *textArea)
{
    required(textArea);
    const bool readOnly = textArea->isReadOnly();
    // The read-only flag is lifted for the update and then restored to whatever it was.
    textArea->setReadOnly(false);
    updateLinks(textArea->document(), textArea->palette().link());
    textArea->setReadOnly(readOnly);
}

void updateLinks(QTextDocument *doc, const QBrush &linkBrush)
{
    // Matches http, https or www addresses that do not end in trailing punctuation or a closing
    // bracket, and plain e-mail addresses.
    static const QRegularExpression address(QStringLiteral(
        R"((?:https?://|www\.)[^\s<>"]+[^\s<>".,;:!?)\]]|[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"));
    const QString text = doc->toPlainText();
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString href = m.captured();
        if (href.contains(QLatin1Char('@')) && !href.contains(QLatin1String("://")))
            href.prepend(QLatin1String("mailto:"));
        else if (href.startsWith(QLatin1String("www.")))
            href.prepend(QLatin1String("http://"));
        QTextCursor cursor(doc);
        cursor.setPosition(static_cast<int>(m.capturedStart()));
        cursor.setPosition(static_cast<int>(m.capturedEnd()), QTextCursor::KeepAnchor);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(href);
        link.setFontUnderline(true);
        link.setForeground(linkBrush);
        // mergeCharFormat keeps the text's other formatting and adds only the anchor, the
        // underline and the link colour, at the match's positions in the plain text.
        cursor.mergeCharFormat(link);
    }
}

void selectViaTag(QComboBox *popup, const QVariant &value)
{
    const int rows = required(popup)->count();
    for (int i = 0; i < rows; ++i) {
        // The first item whose data equals the value is selected; when no item matches, the
        // current selection is left unchanged.
        if (popup->itemData(i) == value) {
            popup->setCurrentIndex(i);
            return;
        }
    }
}

} // namespace TAV2020
