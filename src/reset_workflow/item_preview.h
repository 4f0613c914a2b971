// The main window's preview: the window's current item in the shared preview
// panel. The space bar in the window or in its summary text shows and hides
// the panel; a new item reloads a shown panel, a cleared one hides it.
#pragma once

#include "services/preview_panel.h"

#include <QObject>
#include <QString>

#include <functional>

class QTextEdit;
class QWidget;

class ItemPreview : public QObject, private PreviewPanel::Source {
    Q_OBJECT
public:
    // `item` answers the path of the window's current item, "" for none.
    ItemPreview(QWidget *window, QTextEdit *summary, std::function<QString()> item);

    // The window opened: it and its summary text take part in the panel;
    // closed: they leave it.
    void attach();
    void detach();

    // The space bar toggles the panel; true when the key was handled.
    bool keyDown(const QString &key);
    // A new current item: a shown panel shows it.
    void itemChanged();
    // The item was cleared: the panel hides.
    void itemCleared();

    // What the panel is given: the current item's path.
    QString previewPath() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    QTextEdit *m_summary;
    std::function<QString()> m_item;
};
