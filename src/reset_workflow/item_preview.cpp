/*
 * Links the window's current item to the shared preview panel: the summary's key presses reach
 * keyDown through the event filter, the space bar toggles the panel, and the item callbacks reload
 * or hide the panel only while it is shown.
 */
#include "reset_workflow/item_preview.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTextEdit>

ItemPreview::ItemPreview(QWidget *window, QTextEdit *summary, std::function<QString()> item)
    : QObject(window), m_window(window), m_summary(summary), m_item(std::move(item))
{
    // The summary text hands its keys to the preview first.
    m_summary->installEventFilter(this);
}

void ItemPreview::attach()
{
    PreviewPanel::attach(m_window, this, {m_summary});
}

void ItemPreview::detach()
{
    PreviewPanel::detach(m_window);
}

bool ItemPreview::keyDown(const QString &key)
{
    if (key != QLatin1String(" "))
        return false;
    PreviewPanel::toggle();
    return true;
}

void ItemPreview::itemChanged()
{
    if (PreviewPanel::isShown())
        PreviewPanel::reload();
}

void ItemPreview::itemCleared()
{
    if (PreviewPanel::isShown())
        PreviewPanel::hide();
}

QString ItemPreview::previewPath() const
{
    return m_item();
}

bool ItemPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Other events, and key presses on other objects, pass through untouched; a space press on the
    // summary is consumed.
    if (watched != m_summary || event->type() != QEvent::KeyPress)
        return false;
    return keyDown(static_cast<QKeyEvent *>(event)->text());
}
