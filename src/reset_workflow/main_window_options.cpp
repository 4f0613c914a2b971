// The six reset options and the Option-click rule.
#include "reset_workflow/main_window.h"

#include <QCheckBox>
#include <QPushButton>

bool mainWindow::optionChosen(int index) const
{
    const QCheckBox *box = resetWhat.at(index);
    // The box's own flags: the options panel may be hidden as a whole.
    return box->isChecked() && box->isEnabled() && !box->isHidden();
}

int mainWindow::checkedOptions() const
{
    int checked = 0;
    for (const QCheckBox *box : resetWhat)
        checked += box->isChecked() ? 1 : 0;
    return checked;
}

void mainWindow::setCheckedOptions(const std::array<bool, 6> &checked)
{
    // Set as stored: an Option key held meanwhile must not solo them.
    m_updating = true;
    for (int i = 0; i < int(resetWhat.size()); ++i)
        resetWhat[i]->setChecked(checked[i]);
    m_updating = false;
    resetButton->setEnabled(checkedOptions() >= 1);
}

void mainWindow::resetWhat_Action(int index)
{
    if (m_updating)
        return;
    const int checked = checkedOptions();
    if (optionKeyDown()) {
        // Solo the clicked box, or bring all six back.
        m_updating = true;
        resetWhat[index]->setChecked(true);
        for (int i = 0; i < int(resetWhat.size()); ++i)
            if (i != index)
                resetWhat[i]->setChecked(checked != 5);
        m_updating = false;
        resetButton->setEnabled(true);
        return;
    }
    resetButton->setEnabled(checked >= 1);
}
