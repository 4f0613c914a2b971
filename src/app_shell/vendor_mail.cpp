/*
 * Builds a mailto: address and hands it to an opener, which is the desktop's URL handler unless a
 * test installed one. The subject gets a tag made from a tick count, taken from an installed tick
 * source or else from a clock started during static initialization. The body gets three report
 * lines appended, and capMailBody then shortens it so its percent-encoded form stays near the
 * limit. When the opener refuses, the failure is logged and the user is told to write by hand.
 */
#include "app_shell/vendor_mail.h"

#include "app_shell/managed_menu.h"

#include "app_shell/app_info.h"
#include "app_shell/system_report.h"
#include "native/system_log.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace TAV2020 {

namespace {

// Started during static initialization, so processTicks counts from about the program's start.
const QElapsedTimer g_processClock = [] {
    QElapsedTimer clock;
    clock.start();
    return clock;
}();

// An empty function means no replacement, and createEmailToVendor then uses the desktop handler;
// tickSource below works the same way.
std::function<bool(const QString &)> &mailOpener()
{
    static std::function<bool(const QString &)> opener;
    return opener;
}

std::function<std::int64_t()> &tickSource()
{
    static std::function<std::int64_t()> ticks;
    return ticks;
}

qsizetype encodedSize(const QString &text)
{
    return QUrl::toPercentEncoding(text).size();
}

const QString kTruncated = QStringLiteral("[truncated]");

} // namespace

std::int64_t processTicks()
{
    // Milliseconds become sixtieths of a second, truncated: 2500 ms gives 150000 / 1000 = 150
    // ticks.
    return g_processClock.elapsed() * 60 / 1000;
}

QString mailTag(std::int64_t ticks)
{
    // The Latin-1 codes of the decimal digits in hex, cut to eight characters: 90 gives "90", then
    // "3930".
    return QString::fromLatin1(QByteArray::number(qlonglong(ticks)).toHex().left(8));
}

QString capMailBody(const QString &body, int limit)
{
    if (encodedSize(body) <= limit)
        return body;
    const QStringList lines = body.split(QLatin1Char('\n'));
    // The body ends "\n\n<app>\n<os>\n<hardware>\n": the last five pieces.
    constexpr int kTrailing = 5;
    // Everything before the five trailing pieces may be dropped; a body with fewer pieces has no
    // droppable lines and is kept whole as trailing.
    const qsizetype textLines = std::max<qsizetype>(lines.size() - kTrailing, 0);
    const QStringList trailing = lines.mid(textLines);
    const qsizetype lineEnd = encodedSize(QStringLiteral("\n"));
    // The room left for text lines once the trailing pieces, the marker and two line ends are paid
    // for. With limit 100, trailing pieces encoding to 40 bytes, the marker to 15 ("[" and "]"
    // take three each) and a line end to 3, the room is 100 − 40 − 15 − 6 = 39, and the head may
    // use 9 of it.
    qsizetype budget = limit - encodedSize(trailing.join(QLatin1Char('\n'))) -
                       encodedSize(kTruncated) - 2 * lineEnd;
    // The opening lines (what the text is about) get a quarter, the last
    // lines (where it ended) the rest.
    QStringList head;
    qsizetype headBudget = budget / 4;
    qsizetype first = 0;
    for (; first < textLines; ++first) {
        const qsizetype size = encodedSize(lines[first]) + lineEnd;
        // The head stops at the first line that does not fit rather than skipping it, so the kept
        // opening lines stay contiguous.
        if (size > headBudget)
            break;
        head << lines[first];
        headBudget -= size;
        budget -= size;
    }
    QStringList tail;
    // Walks back from the last text line but never below first, so no line is kept twice; a
    // negative budget keeps no line at all.
    for (qsizetype last = textLines - 1; last >= first; --last) {
        const qsizetype size = encodedSize(lines[last]) + lineEnd;
        if (size > budget)
            break;
        tail.prepend(lines[last]);
        budget -= size;
    }
    return (head + QStringList{kTruncated} + tail + trailing).join(QLatin1Char('\n'));
}

QString vendorMailURL(const QString &subject, const QString &body, const QString &address,
                      std::int64_t ticks)
{
    QString subjectLine = subject;
    subjectLine.replace(QStringLiteral("<appName>"), infoLocalizedAppName());
    subjectLine += QStringLiteral(" [") + mailTag(ticks) + QLatin1Char(']');
    const QString fullBody = body + QStringLiteral("\n\n") + reportApplicationInfo() +
                             QLatin1Char('\n') + reportOSInformation() + QLatin1Char('\n') +
                             reportHardwareInformation() + QLatin1Char('\n');
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(subjectLine)) + QStringLiteral("&body=") +
           QString::fromLatin1(QUrl::toPercentEncoding(capMailBody(fullBody)));
}

void createEmailToVendor(const QString &subject, const QString &body, const QString &address)
{
    const std::int64_t ticks = tickSource() ? tickSource()() : processTicks();
    const QString url = vendorMailURL(subject, body, address, ticks);
    // StrictMode makes an address that QUrl cannot parse fail to open, rather than being
    // corrected.
    const bool opened = mailOpener() ? mailOpener()(url)
                                     : QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    if (!opened) {
        native::systemLog(QStringLiteral("TAV2020.createEmailToVendor no mail program took the "
                                         "mail to ") + address);
        // Said, as the help is when no browser takes it.
        managedMenuServices().tell(QStringLiteral("The mail could not be written"),
                                   QStringLiteral("No mail program could be opened. Write to ") + address +
                                       QStringLiteral(" with the mail program you use."));
    }
}

void setMailOpener(std::function<bool(const QString &url)> opener)
{
    mailOpener() = std::move(opener);
}

void setMailTickSource(std::function<std::int64_t()> ticks)
{
    tickSource() = std::move(ticks);
}

} // namespace TAV2020
