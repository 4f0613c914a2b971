// The update window's progress page: the wheel while a check runs or the
// caution icon after an error, the title beside it and the message below,
// and the buttons of an outcome (Check Again, Product Page, Preferences) or
// of a running check (Cancel). The window says what to show; the page lays
// its controls out for the width it is given. Titles and messages quote the
// description and its server: their direction and format controls show as
// marks (FeedText::shown).
#pragma once

#include "update_engine/update_anchors.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class progressWheel;

class UpdateProgressPage : public QWidget {
    Q_OBJECT
public:
    explicit UpdateProgressPage(QWidget *parent = nullptr);

    // Moves and stretches the controls for the content's new size.
    void fit(QSize size) { m_anchors.fit(size); }
    // Re-flows the header for the width and the visibility of the wheel and
    // the caution icon.
    void layoutHeader(int width);

    // The checking state: the wheel, the title as set, the message when
    // there is one, no outcome buttons.
    void showChecking();
    // The error state: the caution icon, the title and the message whole
    // beside it, the outcome buttons.
    void showError(const QString &title, const QString &message, int width);
    // The outcome buttons without the wheel, the title centred in the width.
    void showNoUpdate(int left, int width);
    // The content height that shows the whole error message above the
    // buttons, for a page of that height.
    int heightForMessage(int height) const;

    // A check after an error keeps the header where the error had it.
    void setCheckBesideIcon(bool beside) { m_checkBesideIcon = beside; }
    // The title as set (not as shortened to fit).
    QString titleText() const;
    void setTitle(const QString &title);
    // The message below the title; an empty one hides it.
    void setMessage(const QString &message);
    // The Cancel of a running check.
    void setCancelVisible(bool visible);

signals:
    void checkAgainClicked();
    void productPageClicked();
    void cancelClicked();
    void preferencesClicked();

private:
    QLabel *progressTitle = nullptr;
    progressWheel *ProgressWheel1 = nullptr;
    QLabel *alertIcon = nullptr;
    QLabel *progressMessage = nullptr;
    QPushButton *checkAgainButton = nullptr;
    QPushButton *productPageButton = nullptr;
    // Stops the check under way; shown only while one runs.
    QPushButton *cancelCheckButton = nullptr;
    QPushButton *preferencesButton = nullptr;

    void showOutcomeButtons();
    // The title as set again, at its size, before it is measured.
    void restoreTitle();

    UpdateAnchors m_anchors;
    QString m_titleWhole;
    QString m_titleShown;
    bool m_checkBesideIcon = false;
};
