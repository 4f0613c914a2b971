// The first two steps of the start-up: the preferences reset that a user asks
// for by holding Ctrl and Alt while the program starts (or by starting it
// with --reset-preferences, where the desktop cannot tell which keys are
// held), and the launch defaults written at every start.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace TAV2020 {

// The command-line switch that asks for the preferences reset.
inline const QString kResetPreferencesSwitch = QStringLiteral("--reset-preferences");

// Whether the reset is to be offered: Ctrl and Alt both held, or the switch
// among the arguments (before a "--" that ends the options).
bool hardResetRequested(const QStringList &arguments, Qt::KeyboardModifiers held);

// Offers the reset when it is requested; when the user confirms, removes
// every preference of the program, from memory and from disk. Always ends by
// writing the preferences out. A removal that fails is logged.
void checkForHardReset(const QStringList &arguments);

// A launch default: a key and its value. A null value removes the key; a
// Boolean or a text is written; a value of any other kind is skipped.
using LaunchDefault = QPair<QString, QVariant>;

// Writes the pairs in order, logs "- launched version: <version>" and notes
// whether the system's feature level is 11.0 or later.
void initWithArguments(const QList<LaunchDefault> &launchDefaults);

// Localisable texts (empty language: the user's own).
QString prefsResetConfirmTitle(const QString &language = {});
QString prefsResetExplaination(const QString &language = {});
QString prefsReset(const QString &language = {});

// The confirmation: returns true for "Reset".
struct HardResetQuestion {
    QString title;
    QString message;
    QString explanation;
    QString actionCaption;
};
// Replacements for tests; nullptr restores the real one.
void setHardResetConfirmation(std::function<bool(const HardResetQuestion &)> confirm);
void setKeyboardModifierSource(std::function<Qt::KeyboardModifiers()> source);

} // namespace TAV2020
