// The options panel of the main window: the six things a reset can put back
// and the Reset button. An Alt-click on a box solos it, or brings all six
// back; the Reset button is enabled while at least one box is checked.
#pragma once

#include "reset_workflow/reset_plan.h"

#include <QWidget>

#include <array>

class QAbstractButton;
class QCheckBox;
class QPushButton;

class optionPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCount = 6;
    using Checked = std::array<bool, kCount>;

    explicit optionPanel(QWidget *parent = nullptr);

    // Keys of the options in the stored "resetWhat" dictionary, by index.
    static const std::array<const char *, kCount> kKeys;

    Checked checked() const;
    // Sets the boxes as given, without the Alt-click rule.
    void setChecked(const Checked &checked);
    // An option counts when its box is checked, enabled and visible.
    bool chosen(int index) const;
    resetOptions chosenOptions() const;
    // The options kept between launches (the "resetWhat" preference): the
    // first four read unchecked when missing, Owner and Group keep their
    // state unless stored; nothing changes when nothing is stored.
    void restoreStored();
    void store() const;

    // The boxes can be changed only while no run goes on.
    void setBoxesEnabled(bool enabled);

    void setResetCaption(const QString &caption);
    // Presses Reset when it can be seen and used (the Return key).
    void pressReset();

    // The "Access Lists" box, which follows the item's volume.
    QAbstractButton *accessLists() const;
    // The controls in their order of creation, for the window's close.
    QList<QWidget *> controls() const;

signals:
    void resetClicked();

private:
    void boxToggled(int index);
    int checkedCount() const;

    std::array<QCheckBox *, kCount> m_boxes{};
    QPushButton *m_reset = nullptr;
    bool m_updating = false;
};
