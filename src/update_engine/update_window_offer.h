// The update window's update page: the program's icon, the offered
// version's title and subtitle, the options pull-down, the change notes,
// and, while the update downloads, the bar and the action button (Cancel,
// then Update). The window says which stage to show and handles the rows
// and buttons chosen.
#pragma once

#include "update_engine/update_anchors.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QTextDocument;
class QUrl;

class UpdateOfferPage : public QWidget {
    Q_OBJECT
public:
    explicit UpdateOfferPage(QWidget *parent = nullptr);

    // Moves and stretches the controls for the content's new size.
    void fit(QSize size) { m_anchors.fit(size); }
    // The title on its one line: whole at a smaller size when that fits,
    // else shortened in the middle with the whole text as tooltip. The
    // subtitle's lines push the bar and the notes down.
    void layoutHeader();

    void showAppIcon();
    // Sets the title and the subtitle, their direction and format controls
    // shown as marks (FeedText::shown), and lays the header out.
    void setTexts(const QString &title, const QString &subtitle);
    // The title as shown whole (not as shortened to fit).
    QString titleText() const;
    // Renders the notes on the pool and shows them, a slice per pass of the
    // event loop; notesShown follows the last slice.
    void showNotes(const QString &notes);
    // The rows of the options pull-down for the item: whether an archive
    // at hand matches it, and whether it is the ignored version.
    void fillOptions(const QJsonObject &item, bool archiveAtHand, bool ignored);

    // The stages of the download road: notes and options (offered); bar
    // and Cancel (downloading); Update alone (downloaded); no bar (failed).
    void showOffered();
    void showDownloading();
    void showDownloaded();
    void hideBar();
    // The bar's value: 0..100, or below 0 for indeterminate.
    void setPercent(double percent);
    // Where the notes start, in the page.
    int notesTop() const;

signals:
    void notesShown();
    // A row of the options pull-down with that tag ("now", "download", ...).
    void optionChosen(const QString &tag);
    void linkClicked(const QUrl &url);
    // The action button (Cancel, then Update).
    void actionClicked();

private:
    QLabel *appIcon = nullptr;
    QLabel *updateTitle = nullptr;
    QPushButton *optionsButton = nullptr; // a pull-down: its menu holds the rows
    QLabel *updateSubTitle = nullptr;
    QTextBrowser *changeInformation = nullptr;
    QProgressBar *downloadProgress = nullptr;
    QPushButton *buttonUpdateAction = nullptr;

    void addOptionRow(const QString &text, const QString &tag);

    UpdateAnchors m_anchors;
    QMenu *m_optionsMenu = nullptr;
    void showNextSlice(int generation, std::shared_ptr<QTextDocument> source, int from);

    int m_notesGeneration = 0; // notes rendered for an earlier item are dropped
    // The title as set and as shown (smaller or shortened to fit).
    QString m_titleWhole;
    QString m_titleShown;
};
