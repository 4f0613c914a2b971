/*
 * Small helpers that the update window's pages build their controls with. Each is a free function
 * that acts only on the widget or text it is given and keeps no state of its own. fitTitle is the
 * one that combines the others: it starts from designFont, shrinks the size step by step, then
 * sets the label's font, text and tooltip together. It returns the text it actually showed, so a
 * caller can later tell whether the label still holds that fitted text.
 */
#include "update_engine/update_window_controls.h"

#include "native/plain_text_gui.h"
#include "services/program_images.h"
#include "utilities/controls_gui.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace UpdateWindowControls {

// Starts from the application font, so family and style follow the system. A size of zero or less
// keeps the application font's own size; for example, designFont(0, QFont::Bold) gives a bold font
// at the system size.
QFont designFont(int pixels, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel *label(QWidget *page, const QString &text)
{
    QLabel *l = native::plainLabel(page, text);
    // With NoTextInteraction, the text can be neither selected nor used to activate links.
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

void setWellImage(QLabel *well, const QString &imageName)
{
    // The picture is requested at the well's current size and screen pixel ratio. A null result
    // clears the well, so no earlier picture stays in it.
    const QPixmap picture = ProgramImages::named(imageName, well->size(), well->devicePixelRatioF());
    if (picture.isNull())
        well->clear();
    else
        well->setPixmap(picture);
}

QPushButton *backButton(QWidget *page)
{
    auto *back = new QPushButton(QStringLiteral("Back"), page);
    const QPixmap picture =
        ProgramImages::named(QStringLiteral("NSImageNameGoLeftTemplate"), back->devicePixelRatioF());
    // When the picture is not found, the button keeps only its caption.
    if (!picture.isNull())
        back->setIcon(QIcon(picture));
    return back;
}

int measuredWidth(const QLabel *label)
{
    // Rounds up, so a fractional width such as 73.2 becomes 74 and the last glyph is never
    // clipped.
    return int(std::ceil(TAV2020::contentWidth(label)));
}

QString breakable(const QString &text)
{
    // Once 30 non-space characters follow one another with no break, a zero-width space is
    // inserted after the 30th.
    constexpr int kRun = 30;
    QString out;
    // Reserves about one extra character per eight, for example 90 for an 80-character text, to
    // hold the inserted breaks.
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        // Whitespace resets the count, because the label can already wrap there.
        run = c.isSpace() ? 0 : run + 1;
        // A break never goes after a high surrogate, which keeps a surrogate pair together. The
        // count then reaches 31 at the low surrogate and the break goes after it. A "/" always
        // gets a break and restarts the count.
        if (c == u'/' || (run >= kRun && !c.isHighSurrogate())) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

int truncated(double value)
{
    // Drops the fraction toward zero: 2.7 gives 2 and -2.7 gives -2.
    return int(std::trunc(value));
}

void nameControls(std::initializer_list<std::pair<QWidget *, const char *>> controls)
{
    for (const auto &[control, name] : controls)
        control->setObjectName(QString::fromLatin1(name));
}

QString fitTitle(QLabel *title, const QString &whole, int pixels)
{
    // The room is the label's current width, so the label must already have its laid-out size.
    const qreal room = title->width();
    QFont font = designFont(pixels, QFont::Medium);
    // The floor is the smaller of the design size and the system font's actual pixel size. If the
    // design size is already the smaller one, the loop never runs.
    const int smallest = std::min(pixels, QFontInfo(QGuiApplication::font()).pixelSize());
    // Shrinks one pixel at a time while the whole text is too wide. For example, with a design
    // size of 15 and a 13-pixel system font, it tries 15, 14 and 13.
    while (font.pixelSize() > smallest && QFontMetricsF(font).horizontalAdvance(whole) > room)
        font.setPixelSize(font.pixelSize() - 1);
    // If even the floor size is too wide, it goes back to the full design size and shortens the
    // text there instead.
    if (QFontMetricsF(font).horizontalAdvance(whole) > room)
        font = designFont(pixels, QFont::Medium);
    // When the text fits, elidedText returns it unchanged, so shown equals whole.
    const QString shown = QFontMetricsF(font).elidedText(whole, Qt::ElideMiddle, room);
    title->setFont(font);
    title->setText(shown);
    // An empty tooltip clears the one a previous shortened title left behind.
    native::setPlainToolTip(title, shown == whole ? QString() : whole);
    return shown;
}

} // namespace UpdateWindowControls
