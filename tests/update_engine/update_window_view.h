// The update window as a user finds it: the page shown, and each control
// by its page and its name. A control that is not there fails the test that
// looks for it.
#pragma once

#include "native/shown_text.h"
#include "update_engine/update_engine.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBrowser>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStringList>
#include <gtest/gtest.h>

namespace uwin {

template <class T = QWidget>
T *named(const QWidget *w, const char *page, const char *name)
{
    const QWidget *in = w ? w->findChild<QWidget *>(QString::fromLatin1(page)) : nullptr;
    T *control = in ? in->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!control)
        ADD_FAILURE() << "the update window has no control " << page << '/' << name;
    return control;
}

inline QStackedWidget *pages(const QWidget *w)
{
    auto *panel = w->findChild<QStackedWidget *>(QStringLiteral("PagePanel1"));
    if (!panel)
        ADD_FAILURE() << "the update window has no pages";
    return panel;
}

// The name of the page shown: progressPage, logPage, updatePage or preferencesPage.
inline QString pageShown(const QWidget *w)
{
    return pages(w)->currentWidget()->objectName();
}

// The area below the window's menu bar.
inline int menuBarHeight(const QWidget *w)
{
    const QMenuBar *bar = w->findChild<QMenuBar *>();
    return bar ? bar->sizeHint().height() : 0;
}
inline QSize content(const QWidget *w)
{
    return QSize(w->width(), w->height() - menuBarHeight(w));
}

// Resizes the window as its frame would, to a content size (a side <= 0 is kept).
inline void resizeContent(QWidget *w, int width, int height = 0)
{
    const QSize old = w->size();
    w->resize(width > 0 ? width : w->width(), height > 0 ? height + menuBarHeight(w) : w->height());
    QResizeEvent event(w->size(), old);
    QCoreApplication::sendEvent(w, &event);
}

// Types a key into the window.
inline void type(QWidget *w, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
}

// A label's text as it reads (without the places it may break a line).
inline QString reads(const QLabel *label)
{
    return label ? QString(label->text()).remove(QChar(0x200B)) : QString();
}

// Progress page.
inline QLabel *progressTitle(const QWidget *w) { return named<QLabel>(w, "progressPage", "progressTitle"); }
inline QLabel *progressMessage(const QWidget *w) { return named<QLabel>(w, "progressPage", "progressMessage"); }
inline QWidget *progressWheel(const QWidget *w) { return named(w, "progressPage", "ProgressWheel1"); }
inline QLabel *alertIcon(const QWidget *w) { return named<QLabel>(w, "progressPage", "alertIcon"); }
inline QPushButton *checkAgainButton(const QWidget *w) { return named<QPushButton>(w, "progressPage", "checkAgainButton"); }
inline QPushButton *productPageButton(const QWidget *w) { return named<QPushButton>(w, "progressPage", "productPageButton"); }
inline QPushButton *cancelCheckButton(const QWidget *w) { return named<QPushButton>(w, "progressPage", "cancelCheckButton"); }
inline QPushButton *preferencesButton(const QWidget *w) { return named<QPushButton>(w, "progressPage", "preferencesButton"); }
// A title as a user reads it: whole, or shortened with the whole text as tooltip.
inline QString readsWhole(const QLabel *title)
{
    return title->toolTip().isEmpty() ? reads(title) : tmtest::shownToolTip(title->toolTip());
}
inline QString progressTitleText(const QWidget *w) { return readsWhole(progressTitle(w)); }

// Log page.
inline QPlainTextEdit *logViewer(const QWidget *w) { return named<QPlainTextEdit>(w, "logPage", "logViewer"); }
inline QPushButton *logBackButton(const QWidget *w) { return named<QPushButton>(w, "logPage", "backButton"); }

// Update page.
inline QLabel *appIcon(const QWidget *w) { return named<QLabel>(w, "updatePage", "appIcon"); }
inline QLabel *updateTitle(const QWidget *w) { return named<QLabel>(w, "updatePage", "updateTitle"); }
inline QLabel *updateSubTitle(const QWidget *w) { return named<QLabel>(w, "updatePage", "updateSubTitle"); }
inline QPushButton *optionsButton(const QWidget *w) { return named<QPushButton>(w, "updatePage", "optionsButton"); }
inline QTextBrowser *changeInformation(const QWidget *w) { return named<QTextBrowser>(w, "updatePage", "changeInformation"); }
inline QProgressBar *downloadProgress(const QWidget *w) { return named<QProgressBar>(w, "updatePage", "downloadProgress"); }
inline QPushButton *buttonUpdateAction(const QWidget *w) { return named<QPushButton>(w, "updatePage", "buttonUpdateAction"); }
inline QString updateTitleText(const QWidget *w) { return readsWhole(updateTitle(w)); }
// The row of the options pull-down with that tag ("now", "ignore", ...).
inline QAction *optionRow(const QWidget *w, const QString &tag)
{
    for (QAction *a : optionsButton(w)->menu()->actions())
        if (a->data().toString() == tag)
            return a;
    return nullptr;
}

// Preferences page.
inline QPushButton *prefsBackButton(const QWidget *w) { return named<QPushButton>(w, "preferencesPage", "backButton"); }
inline QPushButton *prefsCheckAgain(const QWidget *w) { return named<QPushButton>(w, "preferencesPage", "checkAgainButton"); }
inline QPushButton *prefsResetCache(const QWidget *w) { return named<QPushButton>(w, "preferencesPage", "prefsResetCache"); }
inline QLabel *prefsLastDataUpdate(const QWidget *w) { return named<QLabel>(w, "preferencesPage", "PrefsLastDataUpdate"); }
inline QComboBox *prefsFrequencyMenu(const QWidget *w) { return named<QComboBox>(w, "preferencesPage", "prefsFrequencyMenu"); }
inline QCheckBox *prefsIncludePrereleases(const QWidget *w) { return named<QCheckBox>(w, "preferencesPage", "prefsIncludePrereleases"); }
inline QLabel *prefsNextCheckDate(const QWidget *w) { return named<QLabel>(w, "preferencesPage", "prefsNextCheckDate"); }

} // namespace uwin
