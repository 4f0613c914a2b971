// The window for read-only text: the run log that follows the log as it
// grows, and the item-information window.
#pragma once

#include "ui_components/notification_center.h"

#include <QMainWindow>
#include <QPointer>

class QPlainTextEdit;
class NSWindowCloseAnimation;

class textWindow : public QMainWindow, public zbNotificationListener {
    Q_OBJECT
public:
    explicit textWindow(QWidget *parent = nullptr);
    ~textWindow() override;

    // Makes this the log window: shows text, shows the window and follows the
    // run log through "AddedLogEntry" and "resetLog" from then on.
    void displayLog(const QString &text);
    // Shows text and nothing else: no showing, no listening.
    void displayText(const QString &text);

    // "AddedLogEntry" appends a line break and the entry at the end of the
    // text; "resetLog" empties it; other names change nothing.
    void notificationReceived(const QString &name, const QVariant &value, const QVariant &sender) override;

    QPlainTextEdit *TextArea1() const { return m_text; }
    bool isListening() const { return m_isListening; }

    // The main window's information window for an item: creates it in slot
    // when there is none (600 points wide), titles it with the item's name and
    // " -- Permissions", fills it with the item report and brings it forward.
    static textWindow *displayInfoWindow(QPointer<textWindow> &slot, const QString &path);
    // The same title and report in an information window, where it is: not
    // shown, raised or activated, so that it never covers what the user reads.
    static void refreshInfoWindow(textWindow &window, const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool _fileClose_Action();
    void Event_Close();

    QPlainTextEdit *m_text = nullptr;
    NSWindowCloseAnimation *m_closeAnimation = nullptr;
    bool m_isListening = false;
};
