// The update window tests' fixture: a window of the test's own over a check
// with the test's settings, an item found for this computer, the rows of the
// options pull-down, and the desktop's answers recorded.
#pragma once

#include "engine_fixture.h"
#include "test_env.h"
#include "update_window_view.h"

#include "update_engine/update_engine.h"

#include <QDir>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <initializer_list>
#include <utility>

namespace updtest {

// A window of its own (not the shared one), closed at the end of the test.
struct Window {
    explicit Window(const UpdateCheck::Settings &settings) : w(new QVUpdateEngineV9(settings)) {}
    ~Window()
    {
        if (w)
            delete w.data();
    }
    QVUpdateEngineV9 *operator->() const { return w; }
    operator QVUpdateEngineV9 *() const { return w; }
    // Resizes the content as the window's frame would: the width alone, or both sides.
    void width(int width) const { uwin::resizeContent(w, width); }
    void size(int width, int height) const { uwin::resizeContent(w, width, height); }
    QPointer<QVUpdateEngineV9> w;
};

// An item for this computer, with these fields changed and those left out.
inline QJsonObject offered(std::initializer_list<std::pair<const char *, QJsonValue>> changes = {},
                    std::initializer_list<const char *> without = {})
{
    QJsonObject o = updtest::item(QStringLiteral("2.1"), "2026-12-10 09:00:00");
    for (const auto &[key, value] : changes)
        o.insert(QString::fromLatin1(key), value);
    for (const char *key : without)
        o.remove(QString::fromLatin1(key));
    return o;
}

// The rows of the options pull-down: texts ("-" for a separator), with
// "[x]" after a checked row and the tag in brackets.
inline QStringList rows(const QVUpdateEngineV9 *w)
{
    QStringList out;
    for (const QAction *a : uwin::optionsButton(w)->menu()->actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        QString row = a->text() + QStringLiteral(" (") + a->data().toString() + u')';
        if (a->isChecked())
            row += QStringLiteral(" [x]");
        if (!a->isEnabled())
            row += QStringLiteral(" [disabled]");
        out << row;
    }
    return out;
}

class UpdateWindow : public UpdateEngine {
protected:
    void SetUp() override
    {
        UpdateEngine::SetUp();
        QVUpdateEngineV9::resetServices();
        QVUpdateEngineV9::services().openURL = [this](const QUrl &url) { opened << url.toString(); };
        QVUpdateEngineV9::services().ask = [this](QWidget *, const QString &message, const QString &explanation,
                                                   const QString &action, std::function<void(bool)> done) {
            questions << message + u'|' + explanation + u'|' + action;
            done(answer);
        };
    }
    void TearDown() override
    {
        QVUpdateEngineV9::resetServices();
        UpdateEngine::TearDown();
    }

    // Runs the window's check against a description of the one item; true
    // when the check offers it.
    bool offer(const Window &w, const QJsonObject &item)
    {
        QDir(cachesFolder()).removeRecursively();
        server.body = description({item});
        w->run();
        return ended(*w->check()) && w->check()->state() == UpdateCheck::State::updateFound;
    }

    // The error state, as a check that failed ends in.
    static void fail(const Window &w, const QString &title = QStringLiteral("Unable to check for new version"),
                     const QString &message = QStringLiteral("The server did not answer in time."))
    {
        w->check()->raiseError(title, message);
    }

    // The preferences page, reached from the error state's Preferences button.
    static void openPreferences(const Window &w)
    {
        fail(w);
        uwin::preferencesButton(w)->click();
        ASSERT_EQ(uwin::pageShown(w), "preferencesPage");
    }

    QStringList opened;
    QStringList questions;
    bool answer = true;
};

} // namespace updtest
