// Drag and drop of the item onto the window, with its preview.
#include "reset_workflow/main_window.h"

#include "inspection/volume_info.h"
#include "native/native_path.h"
#include "reset_workflow/drop_prompt.h"
#include "reset_workflow/option_panel.h"
#include "reset_workflow/run_presenter.h"
#include "reset_workflow/window_coords.h"
#include "services/file_urls.h"
#include "ui_components/animation_context.h"
#include "ui_components/control_animator.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"

#include <QDragEnterEvent>
#include <QGroupBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>

#include <optional>

namespace {

// What a drag carries: the items on this computer, in their order, and the
// addresses of anything else (a web page, a file on another computer), each
// with why it cannot be taken.
struct DraggedItems {
    QList<pcore::BytePath> paths;
    QList<std::pair<QString, QString>> notTaken;
};

// An address as the summary and the log name it: percent-encoded (so that
// nothing in it can break or turn a line), its middle left out when long.
QString shownAddress(const QUrl &url)
{
    constexpr qsizetype kLongest = 80;
    const QString text = QString::fromLatin1(url.toEncoded());
    if (text.size() <= kLongest)
        return text;
    return text.left(kLongest / 2 - 1) + QStringLiteral("\u2026") + text.right(kLongest / 2 - 1);
}

DraggedItems draggedItems(const QMimeData *mime)
{
    DraggedItems items;
    if (!mime || !mime->hasUrls())
        return items;
    QStringList addresses;
    for (const QUrl &url : mime->urls()) {
        if (const std::optional<pcore::BytePath> local = FileUrls::localPath(url)) {
            std::string bytes = local->bytes();
            while (bytes.size() > 1 && bytes.back() == '/')
                bytes.pop_back();
            const pcore::BytePath path(std::move(bytes));
            if (!items.paths.contains(path))
                items.paths << path;
            continue;
        }
        const QString address = shownAddress(url);
        if (address.isEmpty() || addresses.contains(address))
            continue;
        addresses << address;
        items.notTaken.append(
            {address, url.isLocalFile()
                          ? QStringLiteral("it names an item on another computer (\"%1\"), not on this one.")
                                .arg(QString::fromLatin1(QUrl::toAce(url.host())))
                          : QStringLiteral("it is no file or folder on this computer.")});
    }
    return items;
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

void mainWindow::showDropIndicator(const QString &caption)
{
    prompt->showDefault(caption, GroupBox1);
}

void mainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<pcore::BytePath> paths = draggedItems(event->mimeData()).paths;
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    if (takesInTurn()) {
        // Taken, but only in its turn: no preview moves the window's content
        // while the run shows its progress or others wait before it.
        if (const auto action = takingAction(event->possibleActions())) {
            event->setDropAction(*action);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    // The first item stands for the drag; the others follow it.
    QString reason;
    const bool refused = checkItem(paths.first(), reason);
    prompt->showDragged(paths.first(), reason, refused);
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
    prompt->restoreCaption();
}

void mainWindow::dropEvent(QDropEvent *event)
{
    const DraggedItems dragged = draggedItems(event->mimeData());
    const auto action = takingAction(event->possibleActions());
    const bool inTurn = takesInTurn();
    // A drag that came in before a run began would otherwise leave the
    // content pushed aside: no leave event follows a drop.
    if (!inTurn || dragHandler->shouldDraw())
        prompt->restoreCaption();
    // Dropped items are handed over like items opened, but without the
    // error box: the drag showed why an item is refused, and the log and
    // the summary name it, and every address that is no item here.
    QList<std::pair<QString, QString>> notTaken = dragged.notTaken;
    const qsizetype waitingBefore = m_turns.queue().size();
    const bool taken = takeItemsInTurn(
        this, dragged.paths,
        [this](const pcore::BytePath &path) {
            setFile(path);
            return true;
        },
        [&notTaken](const pcore::BytePath &path, const QString &reason) {
            notTaken.append({inspection::itemDisplayName(path), reason});
        });
    if (!notTaken.isEmpty())
        noteNotTaken(notTaken);
    if (!inTurn)
        update();
    // The drop is answered as done only when it took or queued an item.
    if ((taken || m_turns.queue().size() > waitingBefore) && action) {
        event->setDropAction(*action);
        event->accept();
    } else {
        event->ignore();
    }
    if (dragHandler->shouldDraw())
        dragHandler->hide();
}

void mainWindow::dragHandler_changed(bool shown)
{
    using namespace windowCoords;
    if (shown)
        prompt->growFrom(GroupBox1);

    // Every change below plays as one animation when the animator goes.
    NSControlAnimator animator;
    animator.setTimingFunction(QStringLiteral("ZBEaseOutBack"));
    animator.setDuration(0.6);
    QList<QWidget *> moving{iconDisplay, TextArea1, options, presenter->statusLine()};
    moving.append(presenter->viewLogButton());
    moving += prompt->controls();
    for (QWidget *control : moving)
        animator.registerControl(control);

    // The item's column and its summary make way to the sides.
    setWinLeft(iconDisplay, shown ? -300 : 36);
    setWinLeft(TextArea1, shown ? 644 : 308);
    setWinLeft(options, winLeft(TextArea1));
    presenter->followIcon();

    prompt->animate(shown, !file().empty(), GroupBox1, m_content->height());
    ui_components::animateAlpha(GroupBox1, shown ? 0.5 : 1.0);
}
