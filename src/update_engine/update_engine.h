// QVUpdateEngineV9: the update window. An instance draws the check it holds
// (UpdateCheck, update_check.h: the check, the download, the verification
// and the hand-off) and forwards its buttons to it; its fields mode ..
// appBundleIdentifier are the check's own. The shared (static) members name
// the engine's shared state (UpdateShared, update_shared.h: configuration,
// update-available flag, clock, launch-time rules), the update folder and
// the stored preferences under the class's own names, and run the
// launch-time and menu checks in the single shared window.
#pragma once

#include "update_engine/host_facts.h"
#include "update_engine/update_check.h"
#include "update_engine/update_matching.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_shared.h"
#include "update_engine/vuna_file_sync.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class MenuItem;
class QAction;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QTimer;
class QUrl;
class UpdateDownload;
class UpdateLogPage;
class UpdateOfferPage;
class UpdatePreferencesPage;
class UpdateProgressPage;

class QVUpdateEngineV9 : public QWidget {
    Q_OBJECT
    // The check this window draws; made first, as the fields below are its.
    UpdateCheck *const m_check;

public:
    // ---- Shared configuration, set by the application at launch (update_shared.h) ----
    static QString &signingPublicKey;
    static QString &updateFileURLDefault;
    static bool &showIfUpdatesFoundWhileOnSilent;
    static QList<QSslCertificate> &additionalCaCertificates;
    static bool &isQuittingForUpdate;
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

    // The single update window (weakly held; a closed one is replaced).
    static QVUpdateEngineV9 *sharedUpdateWindow();
    // The private folder for downloaded updates, $XDG_CACHE_HOME/<bundle id>/Updates;
    // not created here. Nothing when there is no bundle identifier.
    static std::optional<QString> cacheFolder() { return UpdateCheck::cacheFolder(); }
    // cacheFolder, created when missing with mode 0700 (never through a
    // link, and only a folder of this user is taken). Nothing with error set.
    static std::optional<QString> makeCacheFolder(QString &error) { return UpdateCheck::makeCacheFolder(error); }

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

    // Stored preferences (update_preferences.h).
    static std::int64_t frequency() { return UpdatePreferences::frequency(); }
    static void setFrequency(std::int64_t value) { UpdatePreferences::setFrequency(value); }
    static bool showPrereleases() { return UpdatePreferences::showPrereleases(); }
    static void setShowPrereleases(bool value) { UpdatePreferences::setShowPrereleases(value); }
    static std::optional<QDateTime> lastUpdateCheck() { return UpdatePreferences::lastUpdateCheck(); }
    static void setLastUpdateCheck(const QDateTime &when) { UpdatePreferences::setLastUpdateCheck(when); }
    static QString ignoreUpdateID() { return UpdatePreferences::ignoreUpdateID(); }
    static void setIgnoreUpdateID(const QString &value) { UpdatePreferences::setIgnoreUpdateID(value); }

    // The clock of the engine; tests replace it (nullptr restores the real one).
    static void setClock(std::function<QDateTime()> clock);
    static QDateTime now();

    // ---- One window and its check ----
    explicit QVUpdateEngineV9(QWidget *parent = nullptr);
    ~QVUpdateEngineV9() override;

    // Where the window's check stands (UpdateCheck::State).
    using CheckState = UpdateCheck::State;

    // The check this window draws.
    UpdateCheck *check() const { return m_check; }

    // The check's own fields (update_check.h).
    updateOperationModeValue &mode;
    QString &updateFileURL;
    QByteArray &updateData;
    VUNAFileSync *&fileSync;
    std::optional<QJsonObject> &currentUpdate;
    double &buildDateTotalSeconds;
    OSVersion &systemOperatingVersion;
    QString &systemCPUArchitecture;
    QString &appBundleIdentifier;

    // The archive this window downloaded; setting it stores or removes
    // "lastDownloadedFile".
    std::optional<QString> downloadedFile() const { return m_check->downloadedFile(); }
    void setDownloadedFile(const std::optional<QString> &file) { m_check->setDownloadedFile(file); }

    // Pages of PagePanel1.
    enum Page { progressPage = 0, logPage = 1, updatePage = 2, preferencesPage = 3 };

    // ---- Pages and timers (update_window.cpp composes them) ----
    QStackedWidget *PagePanel1 = nullptr;
    UpdateProgressPage *progressPanel() const { return m_progressPage; }
    UpdateLogPage *logPanel() const { return m_logPage; }
    UpdateOfferPage *offerPanel() const { return m_offerPage; }
    UpdatePreferencesPage *preferencesPanel() const { return m_preferencesPage; }
    // Timers: 1000 ms while an archive downloads; 100 ms single-shot quit and close.
    QTimer *progressCalculator = nullptr;
    QTimer *safeQuit = nullptr;
    QTimer *safeClose = nullptr;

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
    int lastViewedPanel() const { return m_lastViewedPanel; }

    // Address opened by the Product Page button before the product's own.
    QString productPageURL;

    // Fills the options pull-down for currentUpdate.
    void rebuildOptionsButton();
    // Runs the options row with that tag ("now", "download", ...).
    void optionsButton_Change(const QString &tag);
    void checkAgainButton_Action();
    // The window's context menu: "View log..." (tag "log") shows the log.
    bool Event_ConstructContextualMenu(QMenu *base);
    bool Event_ContextualMenuAction(const QAction *chosen);
    void productPageButton_Action();

    // What the window asks of the desktop and the user; tests replace them.
    struct Services {
        // Opens an address in the browser (only http, https and mailto reach it).
        std::function<void(const QUrl &url)> openURL;
        // A question with a message, an explanation and an action caption;
        // the answer is true for the action. Window-modal.
        std::function<void(QWidget *window, const QString &message, const QString &explanation,
                           const QString &action, std::function<void(bool)> done)>
            ask;
    };
    static Services &services();
    static void resetServices();

    // Starts a check in this window; nothing happens while one is under way.
    virtual void run();
    // Matches updateData and takes the outcome for the window's mode.
    virtual void processUpdateData();
    // The checking state of the progress page.
    virtual void updateProgress();
    // The error state of the progress page; the pair is logged.
    virtual void displayError(const QString &title, const QString &message);
    // Verifies and reads updateData and chooses the item to offer.
    std::optional<QJsonObject> findMatchingRecord();
    // Reset Cache: with Option held only reveals the update folder; else
    // trashes the downloaded archive (only inside the update folder), the
    // cached description and the update folder, and forgets updateData.
    virtual void prefsResetCache_Action(bool optionDown);
    // Whether the archive named by "lastDownloadedFile" passes verification
    // against currentUpdate; when it does, it becomes downloadedFile (the
    // preference is not written again). Nothing is deleted either way.
    virtual bool haveAlreadyDownloadThisFile();

    // ---- Download and installation (the check's, update_check_download.cpp) ----
    // Where the update page's download road stands; the page shows:
    //   offered      notes and options pop-up; action button and bar hidden;
    //                window height 400 (maximum 32000)
    //   downloading  notes hidden, window shrunk to their top + 20; the action
    //                button, captioned kCaptionCancel and the cancel button
    //                (Escape), in the pop-up's place; the bar shown
    //   downloaded   the action button captioned kCaptionUpdate, the default
    //                button (Return); bar, notes and pop-up hidden
    //   failed       the download ended in an error shown by displayError
    //   quitting     handed to the installer: window hidden, the program quits
    using DownloadStage = UpdateCheck::DownloadStage;
    DownloadStage downloadStage() const { return m_check->downloadStage(); }
    // The update page's title and subtitle for the stage (set on every change).
    QString downloadTitle() const { return m_check->downloadTitle(); }
    QString downloadSubtitle() const { return m_check->downloadSubtitle(); }
    // The bar: 0..100, or below 0 while indeterminate (total not known yet).
    double downloadPercent() const { return m_check->downloadPercent(); }
    // A download is running: closing the window asks first.
    bool isDownloading() const { return m_check->isDownloading(); }

    // Downloads currentUpdate's "u" to the file (the caller made room for
    // it); the transfer writes "<file>.part" and renames it only once verified.
    void downloadRemoteArchive(const QString &destination);
    // Stops a running download, removes its part file, and offers the
    // update again (stage offered). Nothing when no download runs.
    void cancelDownload();
    // The action button: cancels while downloading; when downloaded installs
    // (performUpdate), or with Alt held only reveals the archive.
    void buttonUpdateAction_Action();
    // The options' "Update Now" for an item with a size ("c" > 0): installs
    // the archive at hand, else downloads into the update folder (a save
    // dialog when there is none). An item without a size is the caller's
    // (its "u" opens in the browser).
    void updateNow();
    // The options' "Download this update..." / "Save this update...": a save
    // dialog; the archive at hand is moved there, otherwise downloaded there.
    void saveUpdateAs();
    // Moves the archive at hand to the destination and records it there; a
    // failed move is reported (error box) and changes nothing.
    bool moveDownloadedFile(const QString &destination);
    // Checks the archive again (size, fingerprint, Debian package) and hands
    // it to the package installer, then quits for the update; any other
    // type gets the manual-installation sheet and is revealed.
    void performUpdate(const QString &file);
    // The archive checks against currentUpdate (update_install.h).
    bool validateDownloadedFile(const std::optional<QString> &file, QString &reason);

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

    CheckState checkState() const { return m_check->state(); }
    QString errorTitle() const { return m_check->errorTitle(); }
    QString errorMessage() const { return m_check->errorMessage(); }
    // The result was built from the cached description after its fetch failed.
    bool resultFromCachedCopy() const { return m_check->resultFromCachedCopy(); }
    QString progressTitleText() const;
    QString progressMessageText() const;
    QString updateTitleText() const;
    QString updateSubTitleText() const;

signals:
    // The check reached an outcome (error, no update, update found, closing).
    void checkStateChanged(QVUpdateEngineV9::CheckState state);
    // The change notes of the update page are in place.
    void notesShown();
    // The download road moved (see DownloadStage); its texts are set before.
    void downloadStageChanged(QVUpdateEngineV9::DownloadStage stage);
    void downloadTextChanged(const QString &title, const QString &subtitle);
    // The bar's value, below 0 for indeterminate.
    void downloadProgressChanged(double percent);

protected:
    // Shows the found update (currentUpdate) in the window.
    virtual void showUpdate();

    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void CreateControls();
    // Return presses the default button of the page shown, Escape its cancel button.
    void createPageKeys();
    void connectPages();
    void PagePanel1_Change();
    void showPage(int page);
    // The log or preferences page, remembering the page Back returns to.
    void showSidePage(int page);
    void showNoUpdate();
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

    // The check's settings from the shared configuration, and the window's
    // dialogs as its presenter (update_window_sheets.cpp).
    void prepareCheck();
    // The update page as the running download left it.
    void showRunningDownload();
    // The check handed the archive to the installer: hide and quit.
    void handedOff();
    static void quitForUpdate();

    QMenuBar *m_menuBar = nullptr;
    UpdateProgressPage *m_progressPage = nullptr;
    UpdateLogPage *m_logPage = nullptr;
    UpdateOfferPage *m_offerPage = nullptr;
    UpdatePreferencesPage *m_preferencesPage = nullptr;
    int m_lastViewedPanel = 0;
    int m_lastWindowHeight = 0;
    bool m_closeConfirmed = false;
    bool m_archiveAtHand = false; // the last answer of the check of the archive at hand
};
