// The window's side of the preview panel and of window restoration.
#include "reset_workflow/main_window.h"

#include "native/native_path.h"
#include "reset_workflow/item_preview.h"

#include <QKeyEvent>

void mainWindow::buildPreviewControls()
{
    // The lambda calls file() each time the preview asks, so the preview reads the item current at
    // that moment, passed through native::pathFromBytes.
    m_preview = new ItemPreview(this, TextArea1, [this] { return native::pathFromBytes(file()); });
}

// buildPreviewControls must have run first, because m_preview is dereferenced without a check.
ItemPreview &mainWindow::preview() const
{
    return *m_preview;
}

void mainWindow::registerPreview()
{
    m_preview->attach();
}

void mainWindow::unregisterPreview()
{
    m_preview->detach();
}

// The window takes part in restoration under the identifier below but stores nothing, so
// restoreData has nothing to read.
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

bool mainWindow::Event_KeyDown(const QString &key)
{
    return m_preview->keyDown(key);
}

bool mainWindow::TextArea1_KeyDown(const QString &key)
{
    return m_preview->keyDown(key);
}

// Keys the preview handles are accepted. The rest go on to QWidget's default handling.
void mainWindow::keyPressEvent(QKeyEvent *event)
{
    if (Event_KeyDown(event->text()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}
