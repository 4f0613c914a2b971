// Drag and drop of the item onto the window, with its preview.
#include "reset_workflow/main_window.h"

#include "macos_bridge/appkit_functions.h"
#include "native/appkit_image.h"
#include "native/native_path.h"
#include "reset_workflow/window_coords.h"
#include "ui_components/animation_context.h"
#include "ui_components/control_animator.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"
#include "utilities/drawing_gui.h"

#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QPainter>
#include <QTextEdit>
#include <QUrl>

#include <optional>

namespace {

constexpr int kPreviewSide = 256;
constexpr int kDefaultSide = 192;
constexpr int kStartSide = 10;
constexpr int kGap = 12;

// The first local file a drag carries, or an empty text.
QString draggedPath(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    // Every byte of the name is kept (a name need not be UTF-8).
    QString path = native::pathFromFileURL(urls.first());
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The height the label's text needs at the label's width.
int contentHeight(const QLabel *label)
{
    return QFontMetrics(label->font())
        .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap | Qt::AlignHCenter,
                      label->text())
        .height();
}

QImage newPicture(int side, qreal scale)
{
    QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QPixmap itemIcon(const QString &path, int side)
{
    const QIcon own = native::hasKeptBytes(path) ? QIcon() : QFileIconProvider().icon(QFileInfo(path));
    // Special files have no icon of their own.
    return (own.isNull() ? QFileIconProvider().icon(QAbstractFileIconProvider::File) : own).pixmap(side, side);
}

// Taking an item copies or moves nothing: answer the drag with a copy or a
// link, so that its source never deletes what was dropped.
std::optional<Qt::DropAction> takingAction(Qt::DropActions possible)
{
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    if (possible & Qt::LinkAction)
        return Qt::LinkAction;
    return std::nullopt;
}

} // namespace

QImage mainWindow::renderDragPreview(const QString &path, bool refused, bool warned) const
{
    QImage picture = newPicture(kPreviewSide, devicePixelRatioF());
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(0, 0, kPreviewSide, kPreviewSide), itemIcon(path, kPreviewSide));
    if (refused) {
        const QString mark = QString::fromUtf8("\u274C");
        QFont font = p.font();
        font.setPixelSize(192);
        const QFontMetrics metrics(font);
        if (metrics.inFontUcs4(0x274C)) {
            p.setFont(font);
            const double x = (kPreviewSide - metrics.horizontalAdvance(mark)) / 2.0;
            const double baseline = (kPreviewSide - metrics.height()) / 2.0 + metrics.ascent();
            p.drawText(QPointF(x, baseline), mark);
        } else {
            // No font here has the mark: draw the same red cross.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(0xe0, 0x24, 0x2b), 34, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(58, 58), QPointF(198, 198));
            p.drawLine(QPointF(198, 58), QPointF(58, 198));
        }
    } else if (warned) {
        TAV2020::drawNSImage(p, TAV2020::NSImageFromName(QStringLiteral("NSImageNameCaution")), 0, 0,
                             128, 128, 1.0, native::NSImage::NSCompositingOperationSourceOver);
    }
    return picture;
}

QImage mainWindow::renderDefaultDropGraphic() const
{
    QImage picture = newPicture(kDefaultSide, devicePixelRatioF());
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    constexpr int over = native::NSImage::NSCompositingOperationSourceOver;
    TAV2020::drawNSImage(p, AppKit::NSImageForClassicIcon(QStringLiteral("unfs")), 0, 0, kDefaultSide,
                         kDefaultSide, 1.0, over);
    // A white silhouette of the generic item icon...
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(QRect(0, 0, kDefaultSide, kDefaultSide), Qt::white);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // ...with the application's icon on it.
    TAV2020::drawNSImage(p, TAV2020::NSImageFromName(QStringLiteral("NSApplicationIcon")), 32, 32, 128,
                         128, 1.0, over);
    return picture;
}

void mainWindow::placeDropPrompt(int height)
{
    using namespace windowCoords;
    setWinTop(dropGraphic, (height - (dropGraphic->height() + kGap + contentHeight(dropLabel))) / 2);
    setWinTop(dropLabel, winBottom(dropGraphic) + kGap);
}

void mainWindow::showDropIndicator(const QString &caption)
{
    using namespace windowCoords;
    dropGraphic->resize(kDefaultSide, kDefaultSide);
    m_dropItemCache = m_defaultDropGraphic;
    setDropCaption(caption.isEmpty() ? kDefaultDropLabel() : caption);
    setWinLeft(dropGraphic, (m_content->width() - dropGraphic->width()) / 2);
    setWinLeft(dropLabel, (m_content->width() - dropLabel->width()) / 2);
    const int boxTop = winTop(GroupBox1);
    setWinTop(dropGraphic, boxTop + (GroupBox1->height() -
                                  (dropGraphic->height() + kGap + contentHeight(dropLabel))) / 2);
    setWinTop(dropLabel, winBottom(dropGraphic) + kGap);
    dropGraphic->show();
    dropLabel->show();
    dropGraphic->raise();
    dropLabel->raise();
    ui_components::setAlphaValue(dropGraphic, 1.0);
    ui_components::setAlphaValue(dropLabel, 1.0);
    dropGraphic->update();
}

void mainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QString path = draggedPath(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    if (isBusy()) {
        // Taken, but only when the run has ended: no preview moves the
        // window's content while the run shows its progress.
        if (const auto action = takingAction(event->possibleActions())) {
            event->setDropAction(*action);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    QString reason;
    const bool refused = checkItem(path, reason);
    QString name = native::displayPath(QFileInfo(path).fileName());
    if (name.isEmpty())
        name = native::displayPath(path);
    // A long name is shortened in the middle to one line of the caption.
    const QFontMetrics metrics(dropLabel->font());
    name = metrics.elidedText(name, Qt::ElideMiddle, dropLabel->width() - metrics.horizontalAdvance(QStringLiteral("\"\"")));
    setDropCaption(reason.isEmpty() ? QStringLiteral("Drop \"") + name + QStringLiteral("\" to begin") : reason);
    m_dropItemCache = renderDragPreview(path, refused, !reason.isEmpty());
    // Refused items are still taken as drags, so that the mark and reason show.
    if (const auto action = takingAction(event->possibleActions())) {
        event->setDropAction(*action);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    dragHandler->show();
}

void mainWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    Q_UNUSED(event);
    if (!dragHandler->shouldDraw())
        return;
    dragHandler->hide();
    dropLabel->setText(kDefaultDropLabel());
}

void mainWindow::dropEvent(QDropEvent *event)
{
    if (isBusy()) {
        // A drag that came in before the run began would otherwise leave
        // the content pushed aside: no leave event follows a drop.
        if (dragHandler->shouldDraw()) {
            dropLabel->setText(kDefaultDropLabel());
            dragHandler->hide();
        }
        const QString path = draggedPath(event->mimeData());
        const auto action = takingAction(event->possibleActions());
        if (path.isEmpty() || !action) {
            event->ignore();
            return;
        }
        holdItem(path);
        event->setDropAction(*action);
        event->accept();
        return;
    }
    dropLabel->setText(kDefaultDropLabel());
    const QString path = draggedPath(event->mimeData());
    bool taken = false;
    if (!path.isEmpty()) {
        QString reason;
        taken = !checkItem(path, reason);
        if (taken)
            setFile(path);
        update();
    }
    const auto action = takingAction(event->possibleActions());
    if (taken && action) {
        event->setDropAction(*action);
        event->accept();
    } else {
        event->ignore();
    }
    dragHandler->hide();
}

void mainWindow::dragHandler_changed(bool shown)
{
    using namespace windowCoords;
    const double dim = shown ? 0.5 : 1.0;
    if (shown) {
        dropGraphic->resize(kStartSide, kStartSide);
        setWinLeft(dropGraphic, winLeft(GroupBox1) + (GroupBox1->width() - kStartSide) / 2);
        setWinTop(dropGraphic, winTop(GroupBox1) + (GroupBox1->height() - kStartSide) / 2);
        dropGraphic->show();
        dropLabel->show();
        dropGraphic->raise();
        dropLabel->raise();
        ui_components::setAlphaValue(dropGraphic, 0);
        ui_components::setAlphaValue(dropLabel, 0);
    }

    // Every change below plays as one animation when the animator goes.
    NSControlAnimator animator;
    animator.setTimingFunction(QStringLiteral("ZBEaseOutBack"));
    animator.setDuration(0.6);
    for (QWidget *control : {static_cast<QWidget *>(iconDisplay), static_cast<QWidget *>(TextArea1), options, dropGraphic,
                             progressPanel, static_cast<QWidget *>(logButton),
                             static_cast<QWidget *>(dropLabel)})
        animator.registerControl(control);

    setWinLeft(iconDisplay, shown ? -300 : 36);
    setWinLeft(TextArea1, shown ? 644 : 308);
    setWinLeft(options, winLeft(TextArea1));
    setWinLeft(progressPanel, winLeft(iconDisplay));
    setWinLeft(logButton, winLeft(iconDisplay) + (iconDisplay->width() - logButton->width()) / 2);

    const int height = m_content->height();
    if (shown) {
        dropGraphic->resize(kPreviewSide, kPreviewSide);
        placeDropPrompt(height);
        ui_components::animateAlpha(dropGraphic, 1.0);
        ui_components::animateAlpha(dropLabel, 1.0);
    } else if (file().isEmpty()) {
        m_dropItemCache = m_defaultDropGraphic;
        dropGraphic->resize(kDefaultSide, kDefaultSide);
        placeDropPrompt(height);
    } else {
        dropGraphic->resize(kStartSide, kStartSide);
        placeDropPrompt(height);
        ui_components::animateAlpha(dropGraphic, 0);
        ui_components::animateAlpha(dropLabel, 0);
    }
    setWinLeft(dropGraphic, winLeft(GroupBox1) + (GroupBox1->width() - dropGraphic->width()) / 2);
    ui_components::animateAlpha(GroupBox1, dim);
    dropGraphic->update();
}
