/*
 * Builds the error text and logs it, then shows it in a modal box, unless a presenter was
 * installed to take the text instead.
 */
#include "utilities/message_box_gui.h"

#include "native/plain_text_gui.h"
#include "native/system_log.h"
#include "utilities/app_info.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace TAV2020 {

namespace {

// A function-local static, so the presenter exists before its first use; it stays empty until
// setMessageBoxPresenter is called.
std::function<void(const QString &)> &presenter()
{
    static std::function<void(const QString &)> p;
    return p;
}

} // namespace

QString msgBoxErrorText(const QString &title, const QString &message, const QString &location)
{
    return title + QStringLiteral("\n\n") + message + QStringLiteral(" in function ") + location
         + QStringLiteral("\n\nVersion: ") + QCoreApplication::applicationVersion() + QLatin1Char('\n')
         + infoOSVersion();
}

void msgBoxError(const QString &title, const QString &message, const QString &location)
{
    // The log line is written first, so it exists even when a presenter takes the text or the box
    // is never dismissed.
    native::systemLog(location + QStringLiteral(": ") + title + QStringLiteral(". ") + message);
    const QString text = msgBoxErrorText(title, message, location);
    // An empty std::function tests false, so setting nullptr brings back the modal box.
    if (presenter()) {
        presenter()(text);
        return;
    }
    native::PlainMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

void setMessageBoxPresenter(std::function<void(const QString &text)> p)
{
    presenter() = std::move(p);
}

} // namespace TAV2020
