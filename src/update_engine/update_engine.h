// QVUpdateEngineV9: the update window, a view over the check it holds
// (UpdateCheck, update_check.h: the check, the download, the verification
// and the hand-off). It draws what the check's signals report and forwards
// its buttons to the check; the check's state is read on the check. Its
// controls are found by their object names. The shared (static) members
// start the engine (UpdateShared, update_shared.h: settings, update-available
// flag, launch-time rules) and run the launch-time and menu checks in the
// single shared window.
#pragma once

#include "update_engine/update_check.h"
#include "update_engine/update_shared.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class MenuItem;
class QAction;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QTimer;
class QUrl;
class UpdateLogPage;
class UpdateOfferPage;
class UpdatePreferencesPage;
class UpdateProgressPage;

class QVUpdateEngineV9 : public QWidget {
    Q_OBJECT
public:
    // ---- Start-up ----
    // Puts the build's settings (UpdateShared::settingsFromBuild) in force
    // for the program's whole run; only the first call counts.
    static void configureFromSettings();

    // ---- Entry points ----
    // The launch-time check: the check UpdateShared::launchCheck asks for,
    // run in the hidden shared window.
    static void checkAtLaunch();
    // An interactive check in the shared window, which is shown.
    static void checkNow();

    // The pending-update notice and its flag (update_shared.h).
    static void setUpdateAvailable(const QString &value);
    static bool updateAvailable() { return UpdateShared::updateAvailable(); }

    // The single update window (weakly held; a closed one is replaced),
    // made with the settings in force.
    static QVUpdateEngineV9 *sharedUpdateWindow();
    // The private folder for downloaded updates (UpdateDownloadJob::cacheFolder).
    static std::optional<QString> cacheFolder() { return UpdateDownloadJob::cacheFolder(); }

    // The Help menu's Check for Updates item: its caption, always enabled,
    // and its action runs checkNow.
    static MenuItem *menuitem();
    static void setMenuitem(MenuItem *item);
    static bool menuItemAction(MenuItem *item);
    static bool menuItemEnable(MenuItem *item);

    static QString kCaptionUpdate(const QString &language = {});
    static QString kCaptionCancel(const QString &language = {});
    static QString kCaptionCheckingForUpdates(const QString &language = {});
    static QString kMenuCaptionCheckForUpdates(const QString &language = {});

    // The shared update log (update_log.h).
    static void addToLog(const QString &text);
    static const QStringList &updateLog();

    // What the window asks of the desktop and the user; tests replace them.
    struct Services {
        // Opens an address in the browser (only http, https and mailto reach it).
        std::function<void(const QUrl &url)> openURL;
        // A question with a message, an explanation and an action caption;
        // the answer is true for the action. Window-modal; Return answers
        // Cancel, so that no key press alone stops a download.
        std::function<void(QWidget *window, const QString &message, const QString &explanation,
                           const QString &action, std::function<void(bool)> done)>
            ask;
    };
    static Services &services();
    static void resetServices();
    // The save dialog (window-modal); done gets the chosen path, or an
    // empty text when cancelled. Tests replace it; nullptr restores it.
    using SaveDialog = std::function<void(QWidget *window, const QString &suggestedName,
                                          const QString &extension,
                                          std::function<void(const QString &chosen)> done)>;
    static void setSaveDialog(SaveDialog dialog);
    // The manual-installation sheet; dismissed runs when it closes.
    using InstallSheet = std::function<void(QWidget *window, const QString &message,
                                            const QString &explanation,
                                            std::function<void()> dismissed)>;
    static void setInstallSheet(InstallSheet sheet);

    // ---- One window and its check ----
    // A window over a check with the settings in force, or with these.
    explicit QVUpdateEngineV9(QWidget *parent = nullptr);
    explicit QVUpdateEngineV9(UpdateCheck::Settings settings, QWidget *parent = nullptr);
    ~QVUpdateEngineV9() override;

    // The check this window shows: its state, outcome and download are read
    // and driven there; the window follows its signals.
    UpdateCheck *check() const { return m_check; }
    // Starts a check in this window; nothing happens while one is under
    // way, and a running download is shown instead.
    void run();
    // Address opened by the Product Page button before the product's own.
    void setProductPageURL(const QString &address) { productPageURL = address; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Pages of PagePanel1.
    enum Page { progressPage = 0, logPage = 1, updatePage = 2, preferencesPage = 3 };
    using DownloadStage = UpdateCheck::DownloadStage;

    // The content area (below the window's menu bar).
    int contentWidth() const;
    int contentHeight() const;
    // Sets the content size (a value <= 0 keeps that side), animated.
    void smoothResizeContent(double width, double height);
    // Fits every page to the content size and re-flows the progress header,
    // the update page's header and the preferences block.
    void updateLayout();

    // Page navigation: the log and preferences pages remember the page and
    // height they were reached from; Back returns there.
    void showLog();
    void showPreferences();
    void backButton_Action();

    // Fills the options pull-down for currentUpdate.
    void rebuildOptionsButton();
    // Runs the options row with that tag ("now", "download", ...).
    void optionsButton_Change(const QString &tag);
    void checkAgainButton_Action();
    // The window's context menu: "View log..." (tag "log") shows the log.
    bool Event_ConstructContextualMenu(QMenu *base);
    bool Event_ContextualMenuAction(const QAction *chosen);
    void productPageButton_Action();
    // The checking state of the progress page.
    void updateProgress();
    // Reset Cache: with Alt held only reveals the update folder; else
    // the check's resetCache, and the page forgets the description's date.
    void prefsResetCache_Action(bool optionDown);
    // The update page's download road (UpdateCheck::DownloadStage):
    //   offered      notes and options pop-up; action button and bar hidden;
    //                window height 400 (maximum 32000)
    //   downloading  notes hidden, window shrunk to their top + 20; the action
    //                button, captioned kCaptionCancel and the cancel button
    //                (Escape), in the pop-up's place; the bar shown
    //   downloaded   the action button captioned kCaptionUpdate, the default
    //                button (Return); bar, notes and pop-up hidden
    //   failed       the download ended in an error shown on the progress page
    //   quitting     handed to the installer: window hidden, the program quits
    // The action button: cancels while downloading; when downloaded installs
    // (performUpdate), or with Alt held only reveals the archive.
    void buttonUpdateAction_Action();

    void CreateControls();
    // Return presses the default button of the page shown, Escape its cancel button.
    void createPageKeys();
    void connectPages();
    void PagePanel1_Change();
    void showPage(int page);
    // The log or preferences page, remembering the page Back returns to.
    void showSidePage(int page);
    void showNoUpdate();
    // Shows the found update (currentUpdate) in the window.
    void showUpdate();
    // The options rows for currentUpdate as the archive at hand was last weighed.
    void fillOptionsButton();
    // The progress page's Cancel while a check runs, and the line that says a
    // check is under way (update_window_check.cpp).
    void connectCheckControls();
    void showDownloadStage(DownloadStage stage);
    bool _fileClose_Action();

    // The error state of the progress page for the check's error.
    void showError(const QString &title, const QString &message);
    void safeClose_Action();

    // The window's dialogs, boxes and file manager as its check's presenter
    // (update_window_sheets.cpp).
    class CheckPresenter final : public UpdatePresenter {
    public:
        explicit CheckPresenter(QVUpdateEngineV9 *window) : m_window(window) {}
        void ask(const QString &message, const QString &explanation, const QString &action,
                 std::function<void(bool)> done) override;
        void saveDialog(const QString &suggestedName, const QString &extension,
                        std::function<void(const QString &chosen)> done) override;
        void installSheet(const QString &message, const QString &explanation,
                          std::function<void()> dismissed) override;
        void showError(const QString &title, const QString &message, const QString &step) override;
        void reveal(const QString &file) override;

    private:
        QVUpdateEngineV9 *m_window;
    };
    void prepareCheck();
    // The update page as the running download left it.
    void showRunningDownload();
    // The check handed the archive to the installer: hide and quit.
    void quitAfterHandOff();
    static void quitForUpdate();

    // The check this window draws, and what it asks of the user.
    UpdateCheck *const m_check;
    CheckPresenter m_presenter{this};
    QMenuBar *m_menuBar = nullptr;
    QStackedWidget *PagePanel1 = nullptr;
    // Closes the window shortly after a silent check ends.
    QTimer *safeClose = nullptr;
    UpdateProgressPage *m_progressPage = nullptr;
    UpdateLogPage *m_logPage = nullptr;
    UpdateOfferPage *m_offerPage = nullptr;
    UpdatePreferencesPage *m_preferencesPage = nullptr;
    int m_lastViewedPanel = 0;
    int m_lastWindowHeight = 0;
    bool m_closeConfirmed = false;
    QString productPageURL;
    bool m_archiveAtHand = false; // the last answer of the check of the archive at hand
};
