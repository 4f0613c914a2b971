// The update window's preferences page: how often to check, whether to
// include prereleases (both stored as they are chosen), when the update
// information was last brought in and when the next check is due, Check
// Again, Reset Cache and Back.
#pragma once

#include "update_engine/update_anchors.h"

#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class UpdatePreferencesPage : public QWidget {
    Q_OBJECT
public:
    explicit UpdatePreferencesPage(QWidget *parent = nullptr);

    // Moves and stretches the controls for the content's new size.
    void fit(QSize size) { m_anchors.fit(size); }
    // Centres the labels, gap and fields as one block, and the buttons one
    // above the other, in the width.
    void layoutBlock(int width);
    // Shows the stored preferences and the date of the update information.
    void fill(const QString &lastDataUpdate);
    // The content height that ends 20 points below the buttons.
    int fittingHeight() const;
    // The date of the update information (empty when there is none).
    void setLastDataUpdate(const QString &date);

signals:
    void backClicked();
    void checkAgainClicked();
    void resetCacheClicked();

private:
    QPushButton *backButton = nullptr;
    std::array<QLabel *, 4> prefsLabel{};
    QComboBox *prefsFrequencyMenu = nullptr;
    QCheckBox *prefsIncludePrereleases = nullptr;
    QPushButton *checkAgainButton = nullptr;
    QPushButton *prefsResetCache = nullptr;
    QLabel *PrefsLastDataUpdate = nullptr;
    QLabel *prefsNextCheckDate = nullptr;

    void prefsFrequencyMenu_Change();
    void prefsIncludePrereleases_Action();
    void fillNextCheckDate();

    UpdateAnchors m_anchors;
    // The controls are being filled: their changes are not stored.
    bool m_updating = false;
};
