// A small spinning progress indicator; it turns while it is shown.
#pragma once

#include <QTimer>
#include <QWidget>

class progressWheel : public QWidget {
    Q_OBJECT
public:
    explicit progressWheel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
