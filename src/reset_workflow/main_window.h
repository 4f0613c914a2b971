// The main window: the user drops an item on it, chooses what to reset and
// watches the run. It holds the current item, the six options, the run log
// and the window state, and drives the reset through its task runner.
#pragma once

#include "app_shell/app_services.h"
#include "reset_workflow/item_turns.h"
#include "reset_workflow/window_state.h"
#include "ui_components/window_restoration.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QGroupBox;
class QLabel;
class QTextEdit;
class QToolButton;
class QUrl;
class ItemPreview;
class scannerGraphic;
class ZBDropRing;
class dropPrompt;
class optionPanel;
class logFeed;
class resetRun;
class runLog;
class runPresenter;
class textWindow;
class folderitemReference;
enum class runOutcome;

class mainWindow : public QWidget,
                   public AppMainWindow,
                   public ZBRestorableWindow {
    Q_OBJECT
public:
    explicit mainWindow(QWidget *parent = nullptr);
    ~mainWindow() override;

    // The open main window, or a new one (which runs its opening).
    static mainWindow *instance();

    // AppMainWindow
    QWidget *widget() override { return this; }
    // True refuses the item, with the reason set; may leave a warning in
    // reason while accepting. Logs what it finds.
    bool checkItem(const pcore::BytePath &path, QString &reason) override;
    // Makes the item the current item (in every state).
    void setFile(const pcore::BytePath &path) override;
    bool isBusy() const override;
    // Items handed over now wait their turn: a run goes on, or others wait.
    bool takesInTurn() const override;
    // Items join the end of the queue, first come, first reset (the current
    // item and those already waiting are not added twice); each is opened
    // when the one before it has been reset, has gone or was cleared. The
    // log and the summary name them.
    void waitForTurn(const QList<pcore::BytePath> &paths) override;
    const QList<pcore::BytePath> &waitingItems() const { return m_turns.queue().items(); }

    // The current item's present path, or empty when there is none (or it
    // has gone).
    pcore::BytePath file() const;

    ::windowState state() const { return m_state; }
    void setState(::windowState value);

    // The run log.
    void addToLog(const QString &message);
    const QStringList &windowLog() const;
    // The run log as it grows, for the log window.
    const logFeed &runLogFeed() const;

    // An option counts when its box is checked, enabled and visible.
    bool optionChosen(int index) const;

    // The options and the item kept in the user defaults between launches.
    void readPreferences();
    void writePreferences();

    // The log window and the information window, while they are open.
    textWindow *myLogWindow() const;
    textWindow *myInfoWindow() const;

    // Restoration: no contents of its own, always written.
    std::optional<QJsonObject> storeData() override;
    QString classIdentifier() override;
    void restoreData(const QJsonObject &contents, bool &flag) override;
    bool doNotRestore() override;

    // The preview of the current item in the shared preview panel.
    ItemPreview &preview() const;

    // The run this window drives.
    resetRun &run() { return *m_run; }

    static QString kDefaultDropLabel();

    // The 600 x 400 area under the menu bar that holds the controls.
    QWidget *contentArea() const { return m_content; }

    // Seams for tests. The tick clock of the run log.
    void setTickProvider(std::function<double()> provider);
    // Shows the questions that stop something (cancel the run, quit with
    // items waiting), given the question and any detail on a line of its
    // own; returns true when the user lets things go on.
    void setCancelPrompt(std::function<bool(const QString &question)> prompt);

signals:
    void stateChanged(::windowState state);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The handlers of the window's own controls, menu commands and keys.
    // The Reset button: starts a run, or asks whether to cancel the one in
    // progress; with Alt held it only toggles the scanning animation.
    void resetButton_Action();
    // Asks whether to cancel the run in progress, with a line of detail
    // under the question. True: the user lets it go on. False: the run was
    // cancelled, after why (when given) was logged.
    bool cancelProcess(const QString &detail = QString(), const QString &why = QString());
    // Asks whether to quit (or close the window) although items wait their
    // turn. True: the user keeps them, and the window.
    bool keepWaitingItems(bool appQuitting);
    // A question with a button that acts and one that keeps things as they
    // are (the default); true when the user keeps them. The box carries the
    // object name given.
    bool askToKeep(const QString &question, const QString &detail, const QString &action, const QString &keep,
                   const QString &name);
    // Edit > Clear: back to the drop-an-item look with an empty log.
    void EditClear_Action();
    // Brings the log window forward, or opens a new one with the whole log.
    void logButton_Action();
    // Opens the information window on the current item, or refreshes it and
    // brings it forward.
    void displayInfoWindow();
    // The space bar toggles the preview panel; true when the key was handled.
    bool Event_KeyDown(const QString &key);
    bool TextArea1_KeyDown(const QString &key);

    // The default drop graphic, with the default caption or the one given.
    void showDropIndicator(const QString &caption = QString());
    // Refreshes the icon, the summary and the "Access Lists" option.
    void updateFileInfo(const pcore::BytePath &path);
    // Lets go of the current item: its summary, options and progress give
    // way to the drop indicator, as for an item that no longer exists. The
    // log stays (View > Log).
    void dropCurrentItem();
    // The current item has gone: the window lets go of it, and the log and
    // the drop caption say why (reason, where %1 stands for the item's name),
    // so that nothing happens silently. By default: it can no longer be found.
    void showItemGone(const QString &reason = QString());
    void setMyLogWindow(textWindow *window);
    // Refreshes an open information window in place, leaving the focus and the
    // stacking as they are; no window when none is open.
    void refreshInfoWindow();
    // The item report on the current item.
    QString collectInfo() const;
    // Sends the controls flying out from the window's centre while the window
    // fades, then closes the window again (state closing; close_flight.h).
    void closeWithAnimation();
    bool optionKeyDown() const;
    double ticks() const;
    static QString kCaptionCancel();

    void buildControls();
    // The preview of the current item, with the key handling of TextArea1.
    void buildPreviewControls();
    // The window and TextArea1 take part in the preview panel, and leave it.
    void registerPreview();
    void unregisterPreview();
    void Event_Open();
    bool Event_CancelClose(bool appQuitting);
    void Event_Close();
    // The title-bar buttons, the preferences notice and the "Powered by"
    // label over the drop ring.
    void buildTitleControls();
    // Trouble with the preferences file: the log says all of it, the line at
    // the top of the window the gist, for the rest of the window's life.
    void showPreferencesTrouble(const QString &line, const QString &detail);
    void dragHandler_changed(bool shown);
    // Pauses the scanner while the window cannot be seen, resumes it after;
    // the window-delegate bridge calls it when that changes.
    void NSWindow_didChangeOcclusionState(std::int64_t window);
    void registerMenuHandlers();
    // Empties the run log and tells its window.
    void startFreshLog();
    void connectRun();
    void runEnded(runOutcome outcome);
    // What a drop brought that was not taken (its name or address as shown,
    // and why): the log names each with its reason, the summary names them.
    void noteNotTaken(const QList<std::pair<QString, QString>> &notTaken);

    QWidget *m_content = nullptr;
    // The window's parts and its own controls, in their order of creation.
    ZBDropRing *dragHandler = nullptr;
    QLabel *quorlinAd = nullptr;
    QLabel *preferencesNotice = nullptr;
    QToolButton *showInFinderButton = nullptr;
    QToolButton *infoButton = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QTextEdit *TextArea1 = nullptr;
    optionPanel *options = nullptr;
    runPresenter *presenter = nullptr;
    scannerGraphic *iconDisplay = nullptr;
    dropPrompt *prompt = nullptr;
    std::unique_ptr<runLog> m_log;

    ::windowState m_state = ::windowState::noItem;
    std::unique_ptr<folderitemReference> mfile; // the current item; follows moves and renames
    ItemPreview *m_preview = nullptr;
    std::function<bool(const QString &)> m_cancelPrompt;
    resetRun *m_run = nullptr;
    QPointer<textWindow> mmyLogWindow;
    QPointer<textWindow> mmyInfoWindow;
    itemTurns m_turns; // the items waiting their turn, and how those before the current one ended
};
