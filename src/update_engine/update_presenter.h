// What an update check asks of the user and shows on the desktop. The check
// draws nothing itself: the window side implements this interface
// (update_window_sheets.cpp) and lends it to its check. A check without a
// presenter asks nothing (a missing answer is a no) and shows nothing.
#pragma once

#include <QString>

#include <functional>

class UpdatePresenter {
public:
    virtual ~UpdatePresenter() = default;

    // A question with an action caption; done gets true for the action.
    virtual void ask(const QString &message, const QString &explanation, const QString &action,
                     std::function<void(bool)> done) = 0;
    // Where to save; done gets the chosen path, or "" when cancelled.
    virtual void saveDialog(const QString &suggestedName, const QString &extension,
                            std::function<void(const QString &chosen)> done) = 0;
    // The manual-installation sheet; dismissed runs when it closes.
    virtual void installSheet(const QString &message, const QString &explanation,
                              std::function<void()> dismissed) = 0;
    // An error box: its title, its message, and the step it comes from.
    virtual void showError(const QString &title, const QString &message, const QString &step) = 0;
    // The file shown in the file manager.
    virtual void reveal(const QString &file) = 0;
};
