// The options panel on its own: what each box stands for, and Reset.
#include "reset_workflow/option_panel.h"

#include "ui_components/animation_settings.h"

#include <QCheckBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The box is matched by its caption with access-key ampersands removed, so "&Owner" matches
// "Owner". With no match, the helper records a test failure and returns null.
QCheckBox *boxCaptioned(optionPanel &panel, const QString &caption)
{
    for (QCheckBox *box : panel.findChildren<QCheckBox *>())
        if (QString(box->text()).remove(QLatin1Char('&')) == caption)
            return box;
    ADD_FAILURE() << "no box captioned " << caption.toStdString();
    return nullptr;
}

// While this object lives, the option key reads as not held, so clicks here are plain clicks; its
// destructor clears that override.
struct NoOptionKey {
    NoOptionKey() { ui_components::setOptionKeyQuery([] { return false; }); }
    ~NoOptionKey() { ui_components::setOptionKeyQuery({}); }
};

} // namespace

TEST(OptionPanel, EachBoxLeavesOutTheOptionItsCaptionNames)
{
    struct Case {
        const char *caption;
        // A pointer to member lets one table check each field of the chosen options against its
        // box.
        bool resetOptions::*option;
    } cases[] = {
        {"Permissions", &resetOptions::permissions}, {"Access Lists", &resetOptions::acls},
        {"Extra Attributes", &resetOptions::xattrs}, {"Quarantine", &resetOptions::quarantine},
        {"Owner", &resetOptions::owner},             {"Group", &resetOptions::group},
    };
    for (const Case &c : cases) {
        NoOptionKey plainClicks;
        optionPanel panel;
        QCheckBox *box = boxCaptioned(panel, QString::fromLatin1(c.caption));
        ASSERT_NE(box, nullptr);
        // Each box starts checked, so one click unchecks it, after which only its own option must
        // be false and the other five true.
        box->click();
        const resetOptions chosen = panel.chosenOptions();
        for (const Case &other : cases)
            EXPECT_EQ(chosen.*(other.option), other.option != c.option)
                << "unchecked " << c.caption << ", option of " << other.caption;
    }
}

TEST(OptionPanel, ResetIsOffWithNoOptionAndAnnouncesItsClick)
{
    NoOptionKey plainClicks;
    optionPanel panel;
    auto *reset = panel.findChild<QPushButton *>(QStringLiteral("resetButton"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), "&Reset") << "with its access key";
    int clicked = 0;
    QObject::connect(&panel, &optionPanel::resetClicked, [&] { ++clicked; });
    reset->click();
    EXPECT_EQ(clicked, 1);

    // With no box checked Reset is off, and checking any single box turns it back on.
    panel.setChecked({});
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(panel.checked(), optionPanel::Checked{});
    boxCaptioned(panel, QStringLiteral("Owner"))->click();
    EXPECT_TRUE(reset->isEnabled());

    // Boxes switched off by a run are not chosen, though checked.
    panel.setBoxesEnabled(false);
    // Owner is the fifth box, index 4 of checked(). It stays checked while chosenOptions leaves it
    // out.
    EXPECT_FALSE(panel.chosenOptions().owner);
    EXPECT_TRUE(panel.checked()[4]);
}
