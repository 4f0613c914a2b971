#include "update_engine/update_window_controls.h"

#include "native/appkit_image.h"
#include "utilities/controls_gui.h"
#include "utilities/drawing_gui.h"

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
    auto *l = new QLabel(text, page);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

void setWellImage(QLabel *well, const QString &imageName)
{
    const auto *picture = native::cast<native::NSImage>(TAV2020::NSImageFromName(imageName));
    if (!picture) {
        well->clear();
        return;
    }
    const qreal ratio = well->devicePixelRatioF();
    QImage bitmap = picture->bestImage((QSizeF(well->size()) * ratio).toSize())
                        .scaled((QSizeF(well->size()) * ratio).toSize(), Qt::KeepAspectRatio,
                                Qt::SmoothTransformation);
    bitmap.setDevicePixelRatio(ratio);
    well->setPixmap(QPixmap::fromImage(bitmap));
}

QPushButton *backButton(QWidget *page)
{
    auto *back = new QPushButton(QStringLiteral("Back"), page);
    if (const auto *picture = native::cast<native::NSImage>(
            TAV2020::NSImageFromName(QStringLiteral("NSImageNameGoLeftTemplate"))))
        back->setIcon(QIcon(QPixmap::fromImage(picture->toImage(back->devicePixelRatioF()))));
    return back;
}

int measuredWidth(const QLabel *label)
{
    return int(std::ceil(TAV2020::contentWidth(label)));
}

QString breakable(const QString &text)
{
    constexpr int kRun = 30;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        if (c == u'/' || (run >= kRun && !c.isHighSurrogate())) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

int truncated(double value)
{
    return int(std::trunc(value));
}

QString fitTitle(QLabel *title, const QString &whole, int pixels)
{
    const qreal room = title->width();
    QFont font = designFont(pixels, QFont::Medium);
    const int smallest = std::min(pixels, QFontInfo(QGuiApplication::font()).pixelSize());
    while (font.pixelSize() > smallest && QFontMetricsF(font).horizontalAdvance(whole) > room)
        font.setPixelSize(font.pixelSize() - 1);
    if (QFontMetricsF(font).horizontalAdvance(whole) > room)
        font = designFont(pixels, QFont::Medium);
    const QString shown = QFontMetricsF(font).elidedText(whole, Qt::ElideMiddle, room);
    title->setFont(font);
    title->setText(shown);
    title->setToolTip(shown == whole ? QString() : whole);
    return shown;
}

} // namespace UpdateWindowControls
