#include "reset_workflow/option_panel.h"

#include "services/preferences.h"
#include "ui_components/animation_settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// With their access keys (Alt and the underlined letter).
const std::array<const char *, optionPanel::kCount> kCaptions = {
    "&Permissions", "&Access Lists", "E&xtra Attributes", "&Quarantine", "&Owner", "&Group"};

// Where each box stands: Owner and Group on top, then Permissions and
// Access Lists, then Extra Attributes and Quarantine.
struct Cell {
    int index, row, column;
};
// In their order of creation, each above the ones before; -1 is Reset.
constexpr Cell kCells[] = {{3, 2, 1}, {0, 1, 0}, {-1, 3, 0}, {1, 1, 1}, {4, 0, 0}, {5, 0, 1}, {2, 2, 0}};

constexpr int kColumnWidth[] = {130, 110};
constexpr int kRowHeight = 20;
constexpr QSize kResetSize(80, 20);
constexpr QSize kPanelSize(256, 106);

} // namespace

const std::array<const char *, optionPanel::kCount> optionPanel::kKeys = {
    "permissions", "acls", "xattrs", "quarantine", "owner", "group"};

optionPanel::optionPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("options"));
    setFixedSize(kPanelSize);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(5);
    for (const Cell &cell : kCells) {
        if (cell.index < 0) {
            m_reset = new QPushButton(this);
            setResetCaption(QStringLiteral("Reset"));
            m_reset->setObjectName(QStringLiteral("resetButton"));
            m_reset->setFixedSize(kResetSize);
            m_reset->setDefault(true);
            continue;
        }
        auto *box = new QCheckBox(QString::fromLatin1(kCaptions[cell.index]), this);
        box->setObjectName(QStringLiteral("option.") + QString::fromLatin1(kKeys[cell.index]));
        box->setFixedSize(kColumnWidth[cell.column], kRowHeight);
        box->setChecked(true);
        grid->addWidget(box, cell.row, cell.column);
        m_boxes[cell.index] = box;
        connect(box, &QCheckBox::toggled, this, [this, i = cell.index] { boxToggled(i); });
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The grid keeps its columns' widths; the room left stays on the right.
    auto *row = new QHBoxLayout;
    row->addLayout(grid);
    row->addStretch();
    column->addLayout(row);
    column->addWidget(m_reset, 0, Qt::AlignHCenter);
    column->addStretch();
    column->activate();

    // The keyboard goes through the panel as it is read: row by row, then Reset.
    const QList<QWidget *> keyOrder{m_boxes[4], m_boxes[5], m_boxes[0], m_boxes[1],
                                    m_boxes[2], m_boxes[3], m_reset};
    for (int i = 1; i < keyOrder.size(); ++i)
        setTabOrder(keyOrder[i - 1], keyOrder[i]);
    // Only the keyboard gives them the focus: after a click the space bar
    // still toggles the preview instead of pressing the control again.
    for (QWidget *control : keyOrder)
        control->setFocusPolicy(Qt::TabFocus);
    connect(m_reset, &QPushButton::clicked, this, &optionPanel::resetClicked);
}

optionPanel::Checked optionPanel::checked() const
{
    Checked result{};
    for (int i = 0; i < kCount; ++i)
        result[i] = m_boxes[i]->isChecked();
    return result;
}

void optionPanel::setChecked(const Checked &checked)
{
    // Set as stored: Alt held meanwhile must not solo them.
    m_updating = true;
    for (int i = 0; i < kCount; ++i)
        m_boxes[i]->setChecked(checked[i]);
    m_updating = false;
    m_reset->setEnabled(checkedCount() >= 1);
}

void optionPanel::restoreStored()
{
    const std::optional<QHash<QString, bool>> stored = Preferences::resetWhat();
    if (!stored)
        return;
    Checked next{};
    for (int i = 0; i < kCount; ++i)
        next[i] = stored->value(QString::fromLatin1(kKeys[i]), i < 4 ? false : m_boxes[i]->isChecked());
    setChecked(next);
}

void optionPanel::store() const
{
    QHash<QString, bool> options;
    for (int i = 0; i < kCount; ++i)
        options.insert(QString::fromLatin1(kKeys[i]), m_boxes[i]->isChecked());
    Preferences::setResetWhat(options);
}

bool optionPanel::chosen(int index) const
{
    const QCheckBox *box = m_boxes.at(index);
    // The box's own flags: the panel may be hidden as a whole.
    return box->isChecked() && box->isEnabled() && !box->isHidden();
}

resetOptions optionPanel::chosenOptions() const
{
    resetOptions chosenOnes;
    chosenOnes.permissions = chosen(0);
    chosenOnes.acls = chosen(1);
    chosenOnes.xattrs = chosen(2);
    chosenOnes.quarantine = chosen(3);
    chosenOnes.owner = chosen(4);
    chosenOnes.group = chosen(5);
    return chosenOnes;
}

void optionPanel::setBoxesEnabled(bool enabled)
{
    for (QCheckBox *box : m_boxes)
        box->setEnabled(enabled);
}

void optionPanel::setResetCaption(const QString &caption)
{
    // Its first letter is its access key.
    m_reset->setText(caption.contains(QLatin1Char('&')) ? caption : QLatin1Char('&') + caption);
}

void optionPanel::pressReset()
{
    if (m_reset->isVisibleTo(window()) && !isHidden() && m_reset->isEnabled())
        m_reset->click();
}

QAbstractButton *optionPanel::accessLists() const
{
    return m_boxes[1];
}

QList<QWidget *> optionPanel::controls() const
{
    return {m_boxes[3], m_boxes[0], m_reset, m_boxes[1], m_boxes[4], m_boxes[5], m_boxes[2]};
}

int optionPanel::checkedCount() const
{
    int count = 0;
    for (const QCheckBox *box : m_boxes)
        count += box->isChecked() ? 1 : 0;
    return count;
}

void optionPanel::boxToggled(int index)
{
    if (m_updating)
        return;
    const int count = checkedCount();
    if (ui_components::optionKeyDown()) {
        // Solo the clicked box, or bring all six back.
        m_updating = true;
        m_boxes[index]->setChecked(true);
        for (int i = 0; i < kCount; ++i)
            if (i != index)
                m_boxes[i]->setChecked(count != 5);
        m_updating = false;
        m_reset->setEnabled(true);
        return;
    }
    m_reset->setEnabled(count >= 1);
}
