// The window's side of the preview panel and of window restoration.
#include "reset_workflow/main_window.h"

#include "macos_bridge/folderitem_reference.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTextEdit>

namespace {

// Hands the keys typed in TextArea1 to the window's handler first.
class textAreaKeys : public QObject {
public:
    textAreaKeys(mainWindow *window, QObject *parent) : QObject(parent), m_window(window) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        return m_window->TextArea1_KeyDown(key->text());
    }

private:
    mainWindow *m_window;
};

bool isSpaceBar(const QString &key)
{
    return key == QLatin1String(" ");
}

} // namespace

void mainWindow::buildPreviewControls()
{
    QuickLookData = new ZBQLPreviewController::ZBQLPreviewPanelDataSource(this);
    QuickLookData->numberOfItems = [this](native::Handle panel) { return QuickLookData_numberOfItems(panel); };
    QuickLookData->itemAtIndex = [this](std::int64_t index, native::Handle panel) {
        return QuickLookData_itemAtIndex(panel, index);
    };
    TextArea1->installEventFilter(new textAreaKeys(this, TextArea1));
}

void mainWindow::registerPreview()
{
    QuickLookData->Event_Open();
    // A window made before the bridge is installed takes no part.
    if (!ZBQLPreviewController::isHacked())
        return;
    ZBQLPreviewController::registerWindow(this, this);
    ZBQLPreviewController::registerControl(this, TextArea1);
}

void mainWindow::unregisterPreview()
{
    if (ZBQLPreviewController::isHacked()) {
        ZBQLPreviewController::unregisterWindow(this);
        ZBQLPreviewController::unregisterControl(TextArea1);
    }
    QuickLookData->Event_Close();
}

std::optional<QJsonObject> mainWindow::storeData()
{
    return std::nullopt;
}

QString mainWindow::classIdentifier()
{
    return QStringLiteral("defaultDocWindow");
}

void mainWindow::restoreData(const QJsonObject &, bool &)
{
}

bool mainWindow::doNotRestore()
{
    return false;
}

bool mainWindow::Quicklook_acceptsPanelControl(std::int64_t)
{
    return true;
}

void mainWindow::Quicklook_beginPanelControl(std::int64_t)
{
    ZBQLPreviewController::setDataSource(QuickLookData);
}

void mainWindow::Quicklook_endPanelControl(std::int64_t)
{
    ZBQLPreviewController::setDataSource(nullptr);
}

std::int64_t mainWindow::QuickLookData_numberOfItems(native::Handle) const
{
    return mfile ? 1 : 0;
}

native::Handle mainWindow::QuickLookData_itemAtIndex(native::Handle, std::int64_t) const
{
    return mfile ? mfile->handle() : 0;
}

bool mainWindow::Event_KeyDown(const QString &key)
{
    if (!isSpaceBar(key))
        return false;
    ZBQLPreviewController::togglePanel();
    return true;
}

bool mainWindow::TextArea1_KeyDown(const QString &key)
{
    if (!isSpaceBar(key))
        return false;
    ZBQLPreviewController::togglePanel();
    return true;
}

void mainWindow::keyPressEvent(QKeyEvent *event)
{
    if (Event_KeyDown(event->text()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}
