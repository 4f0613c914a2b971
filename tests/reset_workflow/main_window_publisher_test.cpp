// Help > Contact and the "Powered by" label of the main window.
#include "reset_workflow/main_window.h"
#include "reset_workflow/quorlin_link.h"

#include "app_shell/app_info.h"
#include "app_shell/menu_bar.h"
#include "app_shell/vendor_mail.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "reset_workflow/window_controls.h"
#include "reset_workflow/window_fixture.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Returns the percent-decoded value of the first query field with that name, e.g. "A%20B" for
// "subject" in "mailto:x?subject=A%20B&body=C" gives "A B"; returns an empty QString when the
// field is absent. Splitting on '&' before decoding only works because a literal '&' in a value
// arrives encoded, which the "first & second" entry checks.
QString decodedField(const QString &url, const QString &name)
{
    for (const QString &field : url.section('?', 1).split('&')) {
        if (field.startsWith(name + "="))
            return QUrl::fromPercentEncoding(field.section('=', 1).toLatin1());
    }
    return {};
}

} // namespace

TEST(MainWindowPublisher, ContactMailsTheRunLogToTheSupportAddress)
{
    WindowFixture f;
    QStringList mails;
    // Records each mail URL instead of opening a mail client, and returns true to report success;
    // the opener is reset to nullptr before the assertions, so a failure does not leave it
    // installed.
    TAV2020::setMailOpener([&](const QString &url) {
        mails << url;
        return true;
    });
    f.w().addToLog("first & second");
    f.w().addToLog("third");
    // The Contact command has to be enabled for this window before dispatching it; dispatch
    // returns whether the command was handled.
    EXPECT_TRUE(defaultMenuBar::instance().isEnabled(&f.w(), "HelpContactpublisher"));
    EXPECT_TRUE(defaultMenuBar::instance().dispatch(&f.w(), "HelpContactpublisher"));
    TAV2020::setMailOpener(nullptr);

    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].startsWith("mailto:support@zembrolix.com?subject=")) << mails[0].toStdString();
    EXPECT_TRUE(decodedField(mails[0], "subject").startsWith(TAV2020::infoLocalizedAppName() + " Feedback ["));
    const QString body = decodedField(mails[0], "body");
    // The body starts with the whole window log, its entries joined by newlines, followed by one
    // blank line.
    EXPECT_TRUE(body.startsWith(f.w().windowLog().join('\n') + "\n\n")) << body.toStdString();
    EXPECT_TRUE(body.contains("first & second"));
}

TEST(MainWindowPublisher, PoweredByLabelActsAsALink)
{
    WindowFixture f;
    QList<QUrl> opened;
    // Collects the opened URLs in place of a real browser; the opener is cleared again before the
    // assertions.
    quorlinLink::setLinkOpener([&](const QUrl &url) { opened << url; });
    QLabel *label = ctl::poweredBy(f.w());
    // The quiet look: the tertiary label colour, made readable on the window
    // as small text.
    const auto quiet = [&] {
        return TAV2020::readableOn(TAV2020::toQColor(macOSThemeColors::labelTertiaryColor),
                                   TAV2020::composite(TAV2020::faintLineColor(),
                                                      f.w().palette().color(QPalette::Window)),
                                   TAV2020::kSmallTextContrast);
    };
    // The colours are read afresh when the desktop's may have changed.
    macOSThemeColors::needsUpdating = true;
    macOSThemeColors::linkColor = 0;

    // Hovering gives the label the application's active link colour and an underline; leaving
    // brings back the quiet colour without an underline.
    ctl::pointerEnters(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgba(),
              QApplication::palette().color(QPalette::Active, QPalette::Link).rgba());
    EXPECT_TRUE(label->font().underline());

    ctl::pointerLeaves(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), quiet());
    EXPECT_FALSE(label->font().underline());

    ctl::pointerEnters(label);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A press alone, with no release, opens the link; afterwards the label is back in its quiet
    // look even though the pointer never left it.
    QApplication::sendEvent(label, &press);
    quorlinLink::setLinkOpener(nullptr);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://www.zembrolix.com/quorlin/")});
    EXPECT_FALSE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), quiet());
}
