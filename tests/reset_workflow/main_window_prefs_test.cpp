// The options and the item kept between launches.
#include "reset_workflow/main_window.h"

#include "app_shell/qt_print.h"
#include "app_shell/scratch_config.h"
#include "common/fixture.h"
#include "reset_workflow/window_controls.h"
#include "services/preferences.h"
#include "ui_components/animation_settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace {

const bool kScratchConfig = tmtest::useScratchConfig();

std::unique_ptr<mainWindow> openWindow()
{
    auto w = std::make_unique<mainWindow>();
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    return w;
}

QString checked(const mainWindow &w)
{
    QString s;
    for (QCheckBox *box : ctl::optionBoxes(w))
        s += box->isChecked() ? '1' : '0';
    return s;
}

struct PrefsFixture {
    PrefsFixture()
    {
        ui_components::setAnimationInUseQuery([] { return false; });
        tmtest::freshDefaults();
    }
    ~PrefsFixture() { ui_components::setAnimationInUseQuery({}); }
};

} // namespace

TEST(MainWindowPreferences, FirstLaunchHasAllOptionsAndNoItem)
{
    PrefsFixture p;
    auto w = openWindow();
    EXPECT_EQ(checked(*w), "111111");
    EXPECT_TRUE(w->file().isEmpty());
    EXPECT_FALSE(ctl::dropGraphic(*w)->isHidden());
}

TEST(MainWindowPreferences, OptionsAndItemComeBackAfterAClose)
{
    PrefsFixture p;
    tmtest::ScratchDir dir;
    const QString item = QString::fromStdString(dir.path());
    {
        auto w = openWindow();
        w->setFile(item);
        ctl::optionBox(*w, 4)->setChecked(false);
        ctl::optionBox(*w, 5)->setChecked(false);
        w->close();
    }
    const QVariantMap stored = Preferences::value("resetWhat").toMap();
    EXPECT_EQ(stored.value("owner"), QVariant(false));
    EXPECT_EQ(stored.value("permissions"), QVariant(true));
    EXPECT_EQ(stored.size(), 6);
    EXPECT_EQ(QUrl(Preferences::lastItem()).toLocalFile(), item);
    EXPECT_TRUE(Preferences::synchronize());

    auto again = openWindow();
    EXPECT_EQ(checked(*again), "111100");
    EXPECT_EQ(again->file(), item);
    EXPECT_EQ(again->state(), windowState::itemReady);

    // Closing without an item forgets the stored one.
    ASSERT_TRUE(ctl::chooseCommand(*again, "EditClear"));
    again->close();
    EXPECT_FALSE(Preferences::value("lastItem").isValid());
}

TEST(MainWindowPreferences, StoredOptionsReadWithTheirDefaults)
{
    struct Case {
        std::vector<std::pair<const char *, bool>> stored;
        const char *boxes;
    } cases[] = {
        {{{"permissions", true}}, "100011"},
        {{{"owner", false}, {"group", true}}, "000001"},
        {{{"acls", true}, {"xattrs", true}, {"quarantine", false}}, "011011"},
    };
    for (const Case &c : cases) {
        PrefsFixture p;
        QVariantMap stored;
        for (const auto &[key, value] : c.stored)
            stored.insert(QString(key), value);
        Preferences::setValue("resetWhat", stored);
        auto w = openWindow();
        EXPECT_EQ(checked(*w), QString(c.boxes));
    }
}

TEST(MainWindowPreferences, AStoredItemThatIsGoneIsDropped)
{
    PrefsFixture p;
    {
        tmtest::ScratchDir dir;
        Preferences::setLastItem(QUrl::fromLocalFile(QString::fromStdString(dir.path())).toString());
    }
    auto w = openWindow();
    EXPECT_TRUE(w->file().isEmpty());
    EXPECT_EQ(w->state(), windowState::noItem);
    EXPECT_FALSE(ctl::dropLabel(*w)->isHidden());
}

TEST(MainWindowPreferences, AStoredItemThatTheChecksRefuseIsDropped)
{
    for (const char *stored : {"/", "/usr/bin", "/etc"}) {
        PrefsFixture p;
        Preferences::setLastItem(QUrl::fromLocalFile(QString::fromLatin1(stored)).toString());
        auto w = openWindow();
        EXPECT_TRUE(w->file().isEmpty()) << stored;
        EXPECT_EQ(w->state(), windowState::noItem) << stored;
        EXPECT_FALSE(ctl::dropLabel(*w)->isHidden()) << stored;
        EXPECT_TRUE(ctl::optionsPanel(*w)->isHidden()) << stored;
        // The log says why.
        ASSERT_EQ(w->windowLog().size(), 2) << stored;
        EXPECT_TRUE(w->windowLog()[0].contains(QStringLiteral("Checking item \"") + stored)) << stored;
        EXPECT_TRUE(w->windowLog()[1].contains(QStringLiteral("which cannot be modified"))
                    || w->windowLog()[1].contains(QStringLiteral("Volumes are not supported")))
            << w->windowLog()[1].toStdString();
    }
    // An item the checks accept comes back ready.
    PrefsFixture p;
    tmtest::ScratchDir dir;
    Preferences::setLastItem(QUrl::fromLocalFile(QString::fromStdString(dir.path())).toString());
    auto w = openWindow();
    EXPECT_EQ(w->file(), QString::fromStdString(dir.path()));
    EXPECT_EQ(w->state(), windowState::itemReady);
}

TEST(MainWindowPreferences, StoredTextsReadAsBooleansAndAHeldOptionKeyChangesNothing)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> stored;
        const char *boxes;
        bool resetEnabled;
    } cases[] = {
        {{{"permissions", "YES"}, {"acls", " +02"}, {"xattrs", "no"}, {"quarantine", "0"},
          {"owner", "t"}, {"group", "false"}},
         "110010", true},
        {{{"permissions", "0"}, {"owner", "N"}, {"group", ""}}, "000000", false},
    };
    bool option = true;
    ui_components::setOptionKeyQuery([&] { return option; });
    for (const Case &c : cases) {
        PrefsFixture p;
        QVariantMap stored;
        for (const auto &[key, value] : c.stored)
            stored.insert(QString(key), QString::fromLatin1(value));
        Preferences::setValue("resetWhat", stored);
        auto w = openWindow();
        EXPECT_EQ(checked(*w), QString(c.boxes));
        EXPECT_EQ(ctl::resetButton(*w)->isEnabled(), c.resetEnabled) << c.boxes;
    }
    ui_components::setOptionKeyQuery({});
}
