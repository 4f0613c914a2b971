// The window for read-only text: the run log that follows the log as it
// grows, and the item-information window.
#pragma once

#include "inspection/log_feed.h"
#include "native/plain_text_gui.h"
#include "platform_core/byte_path.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QTimer;
class NSWindowCloseAnimation;

class textWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit textWindow(QWidget *parent = nullptr);
    ~textWindow() override;

    // Makes this the log window: shows text, shows the window and, given a
    // feed, follows the run log from then on: added entries are appended
    // after a line break at the end of the text in the order added, those
    // of each kAppendIntervalMs together in one insert (so that a run that
    // logs fast keeps the window answering), and a cleared log empties it.
    void displayLog(const QString &text, const logFeed *feed = nullptr);
    // Shows text and nothing else: no showing, no listening.
    void displayText(const QString &text);

    static constexpr int kAppendIntervalMs = 100;

    // The text as it shows. Added entries are laid out as the rest (a name
    // written right to left keeps its place), and a copy of it gives the
    // text without the layout's marks.
    native::ShownPlainTextEdit *TextArea1() const { return m_text; }
    bool isListening() const { return m_isListening; }

    // The main window's information window for an item: creates it in slot
    // when there is none (600 points wide), titles it with the item's name and
    // " -- Permissions", fills it with the item report and brings it forward.
    static textWindow *displayInfoWindow(QPointer<textWindow> &slot, const pcore::BytePath &path);
    // The same title and report in an information window, where it is: not
    // shown, raised or activated, so that it never covers what the user reads.
    static void refreshInfoWindow(textWindow &window, const pcore::BytePath &path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool _fileClose_Action();
    void Event_Close();
    void appendEntry(const QString &entry);
    void appendPending();
    void clearText();

    QMetaObject::Connection m_added;
    QMetaObject::Connection m_cleared;

    native::ShownPlainTextEdit *m_text = nullptr;
    QStringList m_pending;
    QTimer *m_appendTimer = nullptr;
    NSWindowCloseAnimation *m_closeAnimation = nullptr;
    bool m_isListening = false;
};
