/*
 * Builds the update window's preferences page on a 600 by 400 design surface whose anchors move
 * the controls when the page is fitted, and writes the check frequency and the prerelease choice
 * to UpdatePreferences as soon as the user changes them. fill loads the stored values with
 * m_updating raised, so the change handlers do not write them back. Both fill and a frequency
 * change end by recomputing the next-check label from the stored frequency and the last check.
 * layoutBlock recentres the label column, the fields and the two buttons for a width, and the
 * buttons only raise signals for the owner to act on.
 */
#include "update_engine/update_window_prefs.h"

#include "update_engine/update_preferences.h"
#include "update_engine/update_shared.h"
#include "update_engine/update_window_controls.h"
#include "utilities/controls_gui.h"
#include "utilities/formatting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace UpdateWindowControls;
using E = UpdateAnchors::Edge;

UpdatePreferencesPage::UpdatePreferencesPage(QWidget *parent) : QWidget(parent), m_anchors(QSize(600, 400))
{
    backButton = UpdateWindowControls::backButton(this);
    m_anchors.place(backButton, 20, 13, 70, 20, E::L | E::T);

    const char *captions[] = {"Check frequency", "Prereleases", "Data last updated", "Next update check"};
    const int tops[] = {52, 84, 116, 148};
    for (int i = 0; i < 4; ++i) {
        prefsLabel[i] = label(this, QString::fromLatin1(captions[i]));
        prefsLabel[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_anchors.place(prefsLabel[0], 136, tops[0], 130, 20, E::L | E::T);

    prefsFrequencyMenu = new QComboBox(this);
    m_anchors.place(prefsFrequencyMenu, 278, 54, 170, 20, E::L | E::T);
    // prefsFrequencyMenu_Open: each row carries the frequency it stands for.
    m_updating = true;
    // Each row pairs the shown text with its frequency value as item data, which
    // prefsFrequencyMenu_Change reads back and fill selects by, so the menu's order is not what
    // gets stored.
    const struct {
        const char *text;
        int tag;
    } rows[] = {{"Every Launch", UpdatePreferences::everyLaunch},
                {"Daily", UpdatePreferences::daily},
                {"Weekly", UpdatePreferences::weekly},
                {"Monthly", UpdatePreferences::monthly}};
    for (const auto &row : rows)
        prefsFrequencyMenu->addItem(QString::fromLatin1(row.text), qlonglong(row.tag));
    // The separator gets no item data, so if it ever becomes current its data is invalid and
    // prefsFrequencyMenu_Change stores nothing.
    prefsFrequencyMenu->insertSeparator(prefsFrequencyMenu->count());
    prefsFrequencyMenu->addItem(QStringLiteral("Never"), qlonglong(UpdatePreferences::never));
    prefsFrequencyMenu->setCurrentIndex(0);
    m_updating = false;
    // Connected only after the first item is chosen, so building the menu writes no frequency to
    // the preferences.
    connect(prefsFrequencyMenu, &QComboBox::currentIndexChanged, this, [this] { prefsFrequencyMenu_Change(); });

    m_anchors.place(prefsLabel[1], 136, tops[1], 130, 20, E::L | E::T);
    prefsIncludePrereleases = new QCheckBox(QStringLiteral("Include when checking"), this);
    m_anchors.place(prefsIncludePrereleases, 278, 84, 170, 20, E::L | E::T);
    // Toggling stores the choice at once, except while fill is setting it.
    connect(prefsIncludePrereleases, &QCheckBox::toggled, this, [this] { prefsIncludePrereleases_Action(); });

    checkAgainButton = new QPushButton(QStringLiteral("Check Again"), this);
    m_anchors.place(checkAgainButton, 245, 227, 110, 20, E::L | E::T);
    checkAgainButton->setDefault(true);

    prefsResetCache = new QPushButton(QStringLiteral("Reset Cache"), this);
    m_anchors.place(prefsResetCache, 244, 259, 110, 20, E::L | E::T);

    m_anchors.place(prefsLabel[2], 136, tops[2], 130, 20, E::L | E::T);
    // Stays empty until fill or setLastDataUpdate supplies a date.
    PrefsLastDataUpdate = label(this, QString());
    m_anchors.place(PrefsLastDataUpdate, 278, 116, 270, 20, E::L | E::T);
    m_anchors.place(prefsLabel[3], 136, tops[3], 130, 20, E::L | E::T);
    // Its text comes only from fillNextCheckDate.
    prefsNextCheckDate = label(this, QString());
    m_anchors.place(prefsNextCheckDate, 278, 148, 270, 20, E::L | E::T);

    // Gives each control an object name that matches its member's name.
    nameControls({{backButton, "backButton"},
                  {prefsLabel[0], "prefsLabel0"},
                  {prefsLabel[1], "prefsLabel1"},
                  {prefsLabel[2], "prefsLabel2"},
                  {prefsLabel[3], "prefsLabel3"},
                  {prefsFrequencyMenu, "prefsFrequencyMenu"},
                  {prefsIncludePrereleases, "prefsIncludePrereleases"},
                  {checkAgainButton, "checkAgainButton"},
                  {prefsResetCache, "prefsResetCache"},
                  {PrefsLastDataUpdate, "PrefsLastDataUpdate"},
                  {prefsNextCheckDate, "prefsNextCheckDate"}});
    // The three buttons act only through these signals, and the page itself stores nothing for
    // them.
    connect(backButton, &QPushButton::clicked, this, &UpdatePreferencesPage::backClicked);
    connect(checkAgainButton, &QPushButton::clicked, this, &UpdatePreferencesPage::checkAgainClicked);
    connect(prefsResetCache, &QPushButton::clicked, this, &UpdatePreferencesPage::resetCacheClicked);
}

void UpdatePreferencesPage::setLastDataUpdate(const QString &date)
{
    PrefsLastDataUpdate->setText(date);
}

void UpdatePreferencesPage::layoutBlock(int width)
{
    const double pLeft = 0;
    const double pWidth = width;
    // The labels, gap and menu centred as one.
    const double block = prefsLabel[0]->width() + 12 + prefsFrequencyMenu->width();
    // With a width of 600, a 130-point label and a 170-point menu, the block is 312 wide and the
    // label column starts at (600 - 312) / 2 = 144.
    prefsLabel[0]->move(truncated(pLeft + (pWidth - block) / 2), prefsLabel[0]->y());
    // The other three labels take the first label's left edge, so their right-aligned text ends in
    // one column.
    for (int i = 1; i < 4; ++i)
        prefsLabel[i]->move(prefsLabel[0]->x(), prefsLabel[i]->y());
    // The menu starts 12 points after the label column, the same gap the block width counted, and
    // the other three fields line up under it.
    prefsFrequencyMenu->move(truncated(TAV2020::right(prefsLabel[0]) + 12), prefsFrequencyMenu->y());
    for (QWidget *field : {static_cast<QWidget *>(prefsIncludePrereleases), static_cast<QWidget *>(PrefsLastDataUpdate),
                           static_cast<QWidget *>(prefsNextCheckDate)})
        field->move(prefsFrequencyMenu->x(), field->y());

    // The buttons, centred one above the other.
    checkAgainButton->move(truncated(pLeft + (pWidth - checkAgainButton->width()) / 2), checkAgainButton->y());
    // With the 110-point Check Again in a 600-point width, the button lands at 245, and Reset
    // Cache takes that same left even though its design place was 244.
    prefsResetCache->move(checkAgainButton->x(), prefsResetCache->y());
}

void UpdatePreferencesPage::fill(const QString &lastDataUpdate)
{
    // Raised so that selecting the frequency and checking the box below are not written back to
    // UpdatePreferences by the change handlers.
    m_updating = true;
    TAV2020::selectViaTag(prefsFrequencyMenu, qlonglong(UpdatePreferences::frequency()));
    prefsIncludePrereleases->setChecked(UpdatePreferences::showPrereleases());
    PrefsLastDataUpdate->setText(lastDataUpdate);
    m_updating = false;
    // Called even when the selected frequency did not change, because then no change signal has
    // refreshed the next-check label.
    fillNextCheckDate();
}

int UpdatePreferencesPage::fittingHeight() const
{
    // Reset Cache is the lowest control on the page, so the page ends 20 points below it.
    return int(TAV2020::bottom(prefsResetCache) + 20);
}

void UpdatePreferencesPage::prefsFrequencyMenu_Change()
{
    // While fill selects the stored frequency, nothing is written back.
    if (!m_updating) {
        const QVariant tag = prefsFrequencyMenu->currentData();
        if (tag.isValid())
            UpdatePreferences::setFrequency(tag.toLongLong());
    }
    // Runs even while filling, and it reads the frequency from UpdatePreferences, not from the
    // menu, so the label matches what is stored.
    fillNextCheckDate();
}

void UpdatePreferencesPage::prefsIncludePrereleases_Action()
{
    if (!m_updating)
        UpdatePreferences::setShowPrereleases(prefsIncludePrereleases->isChecked());
}

void UpdatePreferencesPage::fillNextCheckDate()
{
    const QDateTime now = UpdateShared::now();
    // When no check has been recorded yet, the date counts from now, so Weekly then shows a date
    // seven days ahead.
    const QDateTime last = UpdatePreferences::lastUpdateCheck().value_or(now);
    switch (UpdatePreferences::frequency()) {
    case UpdatePreferences::weekly:
        // Weekly is seven days after the last check, shown relative to now.
        prefsNextCheckDate->setText(TAV2020::relativeDate(last.addDays(7), now));
        break;
    case UpdatePreferences::monthly:
        // Monthly is taken as 28 days, not a calendar month: a last check on the 3rd of a 31-day
        // month gives the 31st.
        prefsNextCheckDate->setText(TAV2020::relativeDate(last.addDays(28), now));
        break;
    case UpdatePreferences::daily:
        // Daily, Every Launch and Never show fixed text, whatever the last check was.
        prefsNextCheckDate->setText(QStringLiteral("Tomorrow"));
        break;
    case UpdatePreferences::everyLaunch:
        prefsNextCheckDate->setText(QStringLiteral("Next Launch"));
        break;
    case UpdatePreferences::never:
        prefsNextCheckDate->setText(QStringLiteral("Never"));
        break;
    // Any other frequency leaves the previous text in place.
    default:
        break;
    }
}
