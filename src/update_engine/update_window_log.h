// The update window's log page: the shared update log, read-only, and Back.
#pragma once

#include "update_engine/update_anchors.h"

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class UpdateLogPage : public QWidget {
    Q_OBJECT
public:
    explicit UpdateLogPage(QWidget *parent = nullptr);

    // Moves and stretches the controls for the content's new size.
    void fit(QSize size) { m_anchors.fit(size); }
    // Shows the lines, scrolled to the last one.
    void showLines(const QStringList &lines);

signals:
    void backClicked();

private:
    QPlainTextEdit *logViewer = nullptr;
    QPushButton *backButton = nullptr;
    UpdateAnchors m_anchors;
};
