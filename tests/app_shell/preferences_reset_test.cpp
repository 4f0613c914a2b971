// The preferences reset at launch and the launch defaults.
#include "app_shell/app_info.h"
#include "app_shell/preferences_reset.h"
#include "app_shell/scratch_config.h"
#include "native/system_log.h"
#include "services/preferences.h"
#include "utilities/bits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace TAV2020;

namespace {

// Runs tmtest::useScratchConfig() during static initialisation, before any test here reads or
// writes Preferences.
const bool kScratchConfig = tmtest::useScratchConfig();

// A store holding a few values on disk; the confirmation answers as told.
struct ResetFixture {
    // Each question the confirmation hook was given; tests compare its size to see whether a reset
    // was asked, and how often.
    QList<HardResetQuestion> asked;
    // The hook's answer, read at call time, so a test may change it after construction; true lets
    // the reset go ahead.
    bool confirm = true;
    // The modifiers reported as held at launch through setKeyboardModifierSource.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    QStringList log;

    ResetFixture()
    {
        // Starts from an empty domain so no value from an earlier test is counted.
        Preferences::removeDomain(Preferences::domain());
        Preferences::setLastItem(pcore::BytePath("/srv/site"));
        Preferences::setDrawPinStrips(false);
        // Writing to disk first makes the file exist, so a reset has something on disk to remove
        // and the tests can see it vanish.
        EXPECT_TRUE(Preferences::synchronize());
        EXPECT_TRUE(QFile::exists(Preferences::filePath()));
        // Replaces the program's box: records the question and answers with confirm.
        setHardResetConfirmation([this](const HardResetQuestion &q) {
            asked << q;
            return confirm;
        });
        setKeyboardModifierSource([this] { return held; });
        native::setLogObserver([this](const QString &line) { log << line; });
    }
    // Clears the hooks in reverse order of setting, then empties the domain for the next test.
    ~ResetFixture()
    {
        native::setLogObserver(nullptr);
        setKeyboardModifierSource(nullptr);
        setHardResetConfirmation(nullptr);
        Preferences::removeDomain(Preferences::domain());
    }
};

// A key pressed in the box, as the keyboard sends it.
void press(QWidget *box, Qt::Key key)
{
    // No modifiers, so only the key decides how the box answers.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    // Sent synchronously to the focused button when there is one, where a real key press would
    // arrive; otherwise to the box.
    QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &event);
}

} // namespace

// A reset is requested only by Control and Alt held together (Shift added changes nothing) or by
// the switch anywhere after the program name and before "--"; either modifier alone requests
// nothing.
TEST(PreferencesReset, RequestedByBothKeysOrTheSwitch)
{
    const QStringList none{"tallowmere"};
    const QStringList withSwitch{"tallowmere", "--reset-preferences"};
    const struct {
        QStringList args;
        Qt::KeyboardModifiers held;
        bool requested;
    } cases[] = {
        {none, Qt::NoModifier, false},
        {none, Qt::ControlModifier, false},
        {none, Qt::AltModifier, false},
        {none, Qt::ControlModifier | Qt::AltModifier, true},
        {none, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, true},
        {withSwitch, Qt::NoModifier, true},
        {{"tallowmere", "/srv/site", "--reset-preferences"}, Qt::NoModifier, true},
        // After "--" it names a document.
        {{"tallowmere", "--", "--reset-preferences"}, Qt::NoModifier, false},
        // The program's own name is no switch.
        {{"--reset-preferences"}, Qt::NoModifier, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hardResetRequested(c.args, c.held), c.requested) << c.args.join(' ').toStdString();
}

TEST(PreferencesReset, ConfirmedResetRemovesTheFileAndTheValuesInMemory)
{
    ResetFixture f;
    // The switch asks once, and confirm defaults to true.
    checkForHardReset({"tallowmere", "--reset-preferences"});
    ASSERT_EQ(f.asked.size(), 1);
    EXPECT_EQ(f.asked[0].title, infoLocalizedAppName());
    EXPECT_EQ(f.asked[0].message,
              "Are you sure you want to reset " + infoLocalizedAppName() + "'s preferences?");
    EXPECT_EQ(f.asked[0].explanation,
              "Resetting the preferences may help with trouble shooting and shouldn't affect any "
              "documents. Please note that this operation cannot be undone.");
    EXPECT_EQ(f.asked[0].actionCaption, "Reset");
    // Confirming removes the file and every key in memory, not just lastItem.
    EXPECT_FALSE(QFile::exists(Preferences::filePath()));
    EXPECT_FALSE(Preferences::value("lastItem").isValid());
    EXPECT_TRUE(Preferences::keys().isEmpty());

    // The same launch writes its defaults again.
    initWithArguments({{"NSApplicationCrashOnExceptions", true}, {"ApplePersistenceIgnoreState", true}});
    EXPECT_EQ(Preferences::value("NSApplicationCrashOnExceptions"), QVariant(true));
    EXPECT_FALSE(Preferences::value("lastItem").isValid());
}

TEST(PreferencesReset, KeysHeldAtLaunchAskAsWell)
{
    ResetFixture f;
    // Keys alone, with no switch, ask too; the default answer removes lastItem.
    f.held = Qt::ControlModifier | Qt::AltModifier;
    checkForHardReset({"tallowmere"});
    EXPECT_EQ(f.asked.size(), 1);
    EXPECT_FALSE(Preferences::value("lastItem").isValid());
}

TEST(PreferencesReset, CancelOrNoRequestKeepsEverything)
{
    ResetFixture f;
    f.confirm = false;
    checkForHardReset({"tallowmere", "--reset-preferences"});
    EXPECT_EQ(f.asked.size(), 1);
    // Control alone is no request, so the count stays at one below.
    f.held = Qt::ControlModifier;
    checkForHardReset({"tallowmere"});
    EXPECT_EQ(f.asked.size(), 1);
    EXPECT_TRUE(QFile::exists(Preferences::filePath()));
    EXPECT_EQ(Preferences::lastItem(), pcore::BytePath("/srv/site"));
    // A pending change is written out at the end in every case.
    Preferences::setLastItem(pcore::BytePath("/srv/other"));
    checkForHardReset({"tallowmere"});
    QFile file(Preferences::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The stored line shows lastItem kept as a file URL.
    EXPECT_TRUE(file.readAll().contains("\nlastItem=file:///srv/other\n"));
}

// The question itself: Return and Escape keep the preferences (removing them
// cannot be undone); only the "Reset" button removes them.
TEST(PreferencesReset, TheQuestionKeepsThePreferencesUnlessResetIsPressed)
{
    const struct {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        bool removed;
    } cases[] = {
        {"Return", [](QMessageBox *box) { press(box, Qt::Key_Return); }, false},
        {"Enter", [](QMessageBox *box) { press(box, Qt::Key_Enter); }, false},
        {"Escape", [](QMessageBox *box) { press(box, Qt::Key_Escape); }, false},
        {"the Reset button",
         [](QMessageBox *box) {
             for (QAbstractButton *button : box->buttons())
                 if (button->text() == prefsReset())
                     button->click();
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResetFixture f;
        // With no hook, checkForHardReset shows its own QMessageBox.
        setHardResetConfirmation(nullptr); // the program's own box
        QString message;
        // The box runs a modal loop, so the answer is queued with a zero timer; it runs inside
        // that loop once the box is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            message = box->text();
            c.answer(box);
        });
        checkForHardReset({"tallowmere", "--reset-preferences"});
        // The box text is the confirm string with <appName> replaced.
        EXPECT_EQ(message, prefsResetConfirmTitle().replace("<appName>", infoLocalizedAppName()));
        EXPECT_EQ(Preferences::value("lastItem").isValid(), !c.removed);
        EXPECT_EQ(QFile::exists(Preferences::filePath()), !c.removed);
    }
}

TEST(PreferencesReset, LaunchDefaultsByKindAndTheVersionLine)
{
    ResetFixture f;
    // Set false first so the assertion at the end shows initWithArguments sets it.
    operatingSystemisAtLeastBigSur = false;
    Preferences::setValue("gone", QStringLiteral("x"));
    // Defaults by kind: the bool and the string are stored, the int is not, and an invalid
    // QVariant removes the existing "gone".
    initWithArguments({{"flag", true},
                       {"name", QStringLiteral("text")},
                       {"number", 5},
                       {"gone", QVariant()}});
    EXPECT_EQ(Preferences::value("flag"), QVariant(true));
    EXPECT_EQ(Preferences::value("name"), QVariant(QStringLiteral("text")));
    EXPECT_FALSE(Preferences::value("number").isValid());
    EXPECT_FALSE(Preferences::value("gone").isValid());
    // Each call logs the launched version.
    EXPECT_TRUE(f.log.contains("- launched version: 2.0 (16)"));
    EXPECT_TRUE(operatingSystemisAtLeastBigSur);

    f.log.clear();
    // With no defaults the log holds the version line alone, exactly once.
    initWithArguments({});
    EXPECT_EQ(f.log, QStringList{"- launched version: 2.0 (16)"});
}
