/*
 * Decides at start-up whether to offer a preferences reset, asks the user, and on confirmation
 * removes the program's preference domain. It also writes the launch defaults. The question is
 * built from localised texts, with "<appName>" replaced by the program's name. It goes to a
 * confirmation installed by a test if there is one, and otherwise to a warning box. The key state
 * also comes from an installed source when one is set. checkForHardReset always ends by
 * synchronising the preferences, whether or not a reset happened.
 */
#include "app_shell/preferences_reset.h"

#include "app_shell/app_info.h"
#include "app_shell/managed_menu.h"
#include "native/plain_text_gui.h"
#include "native/system_log.h"
#include "services/preferences.h"
#include "utilities/app_info.h"
#include "utilities/bits.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace TAV2020 {

namespace {

// Holds the confirmation set by setHardResetConfirmation. As a function-local static it exists
// before first use, and it stays empty, which means the warning box is used, until a test installs
// one.
std::function<bool(const HardResetQuestion &)> &confirmation()
{
    static std::function<bool(const HardResetQuestion &)> confirm;
    return confirm;
}

// Same pattern for the key state: while this is empty, the real modifiers are queried from the
// system.
std::function<Qt::KeyboardModifiers()> &modifierSource()
{
    static std::function<Qt::KeyboardModifiers()> source;
    return source;
}

bool askToReset(const HardResetQuestion &question)
{
    native::PlainMessageBox box(QMessageBox::Warning, question.title, question.message);
    box.setInformativeText(question.explanation);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    QPushButton *reset = box.addButton(question.actionCaption, QMessageBox::DestructiveRole);
    // Return keeps the preferences: removing them cannot be undone.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // True only for the reset button; Cancel, Escape or closing the box all give false, so the
    // preferences stay.
    return box.clickedButton() == reset;
}

} // namespace

QString prefsResetConfirmTitle(const QString &language)
{
    return localizedText(QStringLiteral("TAV2020.prefsResetConfirmTitle"),
                         QStringLiteral("Are you sure you want to reset <appName>'s preferences?"),
                         language);
}

QString prefsResetExplaination(const QString &language)
{
    return localizedText(QStringLiteral("TAV2020.prefsResetExplaination"),
                         QStringLiteral("Resetting the preferences may help with trouble shooting "
                                        "and shouldn't affect any documents. Please note that this "
                                        "operation cannot be undone."),
                         language);
}

QString prefsReset(const QString &language)
{
    return localizedText(QStringLiteral("TAV2020.prefsReset"), QStringLiteral("Reset"), language);
}

bool hardResetRequested(const QStringList &arguments, Qt::KeyboardModifiers held)
{
    if (held.testFlag(Qt::ControlModifier) && held.testFlag(Qt::AltModifier))
        return true;
    // Starts at 1 to skip the program path in arguments[0]. A "--" ends the scan, so a switch
    // after it counts as a plain argument.
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            break;
        if (arguments[i] == kResetPreferencesSwitch)
            return true;
    }
    return false;
}

void checkForHardReset(const QStringList &arguments)
{
    const Qt::KeyboardModifiers held = modifierSource() ? modifierSource()()
                                                        : QGuiApplication::queryKeyboardModifiers();
    if (hardResetRequested(arguments, held)) {
        const QString appName = infoLocalizedAppName();
        HardResetQuestion question;
        question.title = appName;
        question.message = prefsResetConfirmTitle();
        const int at = question.message.indexOf(QLatin1String("<appName>"));
        if (at >= 0)
            question.message.replace(at, 9, appName);
        question.explanation = prefsResetExplaination();
        question.actionCaption = prefsReset();
        const bool confirmed = confirmation() ? confirmation()(question) : askToReset(question);
        // Removal is tried only after confirmation; if it fails, the preferences file path is
        // logged and start-up goes on.
        if (confirmed && !Preferences::removeDomain(infoBundleIdentifier()))
            native::systemLog(QStringLiteral("TAV2020.checkForHardReset unable to delete the "
                                             "preferences plist file ") +
                              Preferences::filePath());
    }
    // Runs on every path, reset or not.
    Preferences::synchronize();
}

void initWithArguments(const QList<LaunchDefault> &launchDefaults)
{
    for (const LaunchDefault &pair : launchDefaults) {
        const QVariant &value = pair.second;
        // An invalid or null QVariant removes the key, e.g. {"k", QVariant()} deletes "k"; Bool
        // and QString values are written and other types are skipped.
        if (!value.isValid() || value.isNull())
            Preferences::remove(pair.first);
        else if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QString)
            Preferences::setValue(pair.first, value);
    }
    native::systemLog(QStringLiteral("- launched version: ") + infoVersionString());
    // Stores the result of the system version check in the namespace-wide flag.
    operatingSystemisAtLeastBigSur = operatingSystemIsAtLeastVersion(10, 16, 0);
}

void setHardResetConfirmation(std::function<bool(const HardResetQuestion &)> confirm)
{
    confirmation() = std::move(confirm);
}

void setKeyboardModifierSource(std::function<Qt::KeyboardModifiers()> source)
{
    modifierSource() = std::move(source);
}

} // namespace TAV2020
