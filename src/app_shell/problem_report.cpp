/*
 * Handles an exception that reached the top level. Its record is turned into report text, written
 * to a timestamped ".error" file in the diagnostics folder, and shown in a warning box whose
 * explanation holds the filtered stack. The user can then mail the report to the vendor, end the
 * process at once, or cancel. The clock, folder, executable name and the box itself can each be
 * replaced through the setters at the end; an empty function means the real one is used. A flag
 * stops a second problem from opening a box while one is showing, so that problem is only written
 * and logged.
 */
#include "app_shell/problem_report.h"

#include "app_shell/app_info.h"
#include "app_shell/managed_menu.h"
#include "app_shell/system_report.h"
#include "app_shell/vendor_mail.h"
#include "native/path_files.h"
#include "native/plain_text_gui.h"
#include "native/system_log.h"
#include "native/user_folders.h"
#include "utilities/app_info.h"
#include "utilities/formatting.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace TAV2020 {

namespace {

// Frames the report file's header: a line of 58 slashes above and below the time line.
const QString kSlashLine = QString(58, QLatin1Char('/'));
const QString kLog = QStringLiteral("TAV2020.reportVornException ");

// Each test replacement lives in a function-local static that is empty until its setter runs, and
// every use checks it before falling back to the real behaviour.
std::function<ProblemAnswer(const ProblemDialog &)> &dialogPresenter()
{
    static std::function<ProblemAnswer(const ProblemDialog &)> presenter;
    return presenter;
}

std::function<QDateTime()> &reportClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

std::function<QString()> &reportFolder()
{
    static std::function<QString()> folder;
    return folder;
}

std::function<QString()> &executableName()
{
    static std::function<QString()> name;
    return name;
}

// True while the problem box is open. reportVornException sets it around the presenter call and
// clears it even when the presenter throws.
bool g_dialogOpen = false;

ProblemAnswer showProblemDialog(const ProblemDialog &dialog)
{
    native::PlainMessageBox box(QMessageBox::Warning, infoLocalizedAppName(), dialog.message);
    box.setInformativeText(dialog.explanation);
    QPushButton *report = box.addButton(buttonCaptionReportError(), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    QPushButton *quit = box.addButton(buttonCaptionQuitNow(), QMessageBox::DestructiveRole);
    // Return picks Report Error and Escape picks Cancel; any close other than the two named
    // buttons counts as cancel.
    box.setDefaultButton(report);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == report)
        return ProblemAnswer::reportError;
    if (box.clickedButton() == quit)
        return ProblemAnswer::quitNow;
    return ProblemAnswer::cancel;
}

void requestAttention()
{
    QApplication::beep();
    // Prefers the active window, otherwise the first visible top-level widget; if there is none,
    // only the beep remains.
    QWidget *window = QApplication::activeWindow();
    if (!window) {
        const QWidgetList tops = QApplication::topLevelWidgets();
        for (QWidget *w : tops) {
            if (w->isVisible()) {
                window = w;
                break;
            }
        }
    }
    // Asks for attention until the program is active again.
    if (window)
        QApplication::alert(window, 0);
}

} // namespace

QString exceptionDialogTitle(const QString &language)
{
    return localizedText(QStringLiteral("TAV2020.exceptionDialogTitle"),
                         QStringLiteral("<appName> has encountered a problem, please click the "
                                        "\"Report Error\" button to send this error to "
                                        "<vendorName>."),
                         language);
}

QString buttonCaptionReportError(const QString &language)
{
    return localizedText(QStringLiteral("TAV2020.buttonCaptionReportError"),
                         QStringLiteral("Report Error"), language);
}

QString buttonCaptionQuitNow(const QString &language)
{
    return localizedText(QStringLiteral("TAV2020.buttonCaptionQuitNow"), QStringLiteral("Quit now"),
                         language);
}

// Type, number, then reason and message only when non-empty. For example, "IOException", 2, reason
// "x" gives "IOException: 2 reason:x". The first line always ends with a newline, and the stack
// follows one frame per line.
QString reportText(const native::ExceptionRecord &e)
{
    QString first = e.typeName + QStringLiteral(": ") + QString::number(e.errorNumber);
    if (!e.reason.isEmpty())
        first += QStringLiteral(" reason:") + e.reason;
    if (!e.message.isEmpty())
        first += QStringLiteral(" message:") + e.message;
    if (e.stack.isEmpty())
        return first + QLatin1Char('\n');
    return first + QLatin1Char('\n') + e.stack.join(QLatin1Char('\n'));
}

bool stackLineDropped(const QString &line)
{
    // Some rules test the trimmed line and others the raw one, so a leading space makes the
    // startsWith and exact-match rules on the raw line miss.
    const QString trimmed = line.trimmed();
    // The framework's own rules.
    if (trimmed == QLatin1String("RuntimeRaiseException") ||
        trimmed == QLatin1String("RaiseNilObjectException") || trimmed.isEmpty() ||
        line.startsWith(QLatin1String("VornFramework")) ||
        line.startsWith(QLatin1String("Vornclass.")) || line.startsWith(QLatin1Char('_')) ||
        line.startsWith(QLatin1Char('-')) || line == QLatin1String("RuntimeRun") ||
        line == QLatin1String("main") || line == QLatin1String("start") ||
        line == QLatin1String("Application._CallFunctionWithExceptionHandling%%o<Application>p"))
        return true;
    // The same for this program's frames: where an exception is raised (the
    // stack capture and the constructors of exception classes), ...
    static const QRegularExpression raise(QStringLiteral(
        R"(^(native::captureStack\(|(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*Exception)::\2\())"));
    // ... frames of shared libraries (Qt and the system), which name their
    // library first, ...
    static const QRegularExpression library(QStringLiteral(R"(^[^\s:]+\.so(\.\d+)*(: |\+0x))"));
    // The raise pattern needs the same name twice through \2, so it matches a constructor such as
    // "ParseException::ParseException(" but not "ParseException::what(". The library pattern needs
    // a name ending in ".so" plus optional version numbers, followed by ": " or "+0x".
    if (raise.match(trimmed).hasMatch() || library.match(line).hasMatch())
        return true;
    // ... the C++ runtime, and the points that catch what escapes an event.
    return line.startsWith(QLatin1String("std::")) ||
           line.startsWith(QLatin1String("ApplicationObject::notify(")) ||
           line.startsWith(QLatin1String("App::Event_UnhandledException("));
}

QString filterStack(const QString &text)
{
    QStringList kept;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!stackLineDropped(line))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

// Hex MD5 of the UTF-8 text, 32 characters; the same report text always gives the same ID.
QString errorID(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString gmtOffsetText(const QDateTime &moment)
{
    // Whole hours from the UTC offset, rounded half away from zero: -18000 s gives "-5", 19800 s
    // (5.5 h) gives "+6", and UTC gives "+0".
    const long hours = std::lround(moment.offsetFromUtc() / 3600.0);
    return (hours < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(std::labs(hours));
}

QString reportFileName(const QString &executable, const QDateTime &moment,
                       const QString &computerName)
{
    QString computer;
    // Slashes and control characters in the computer name become "-", so the name stays a single
    // path component.
    for (const QChar c : computerName)
        computer += (c == QLatin1Char('/') || c.category() == QChar::Other_Control) ? QChar(u'-') : c;
    const QString prefix = executable + QLatin1Char('_') +
                           moment.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
                           QLatin1Char('_');
    const QString suffix = QStringLiteral(".error");
    // Keeps the file name within 255 UTF-8 bytes. For example, executable "app" makes the prefix
    // 3+1+19+1 = 24 bytes and the suffix 6, which leaves 225 bytes for the computer name.
    const qsizetype room = 255 - prefix.toUtf8().size() - suffix.toUtf8().size();
    while (!computer.isEmpty() && computer.toUtf8().size() > room) {
        computer.chop(1);
        // Chopping one UTF-16 unit can leave a lone high surrogate at the end; removing that too
        // keeps every character whole.
        if (!computer.isEmpty() && computer.back().isHighSurrogate())
            computer.chop(1);
    }
    return prefix + computer + suffix;
}

QString reportFileContents(const QString &text, const QDateTime &moment,
                           const QString &applicationLine, const QString &osLine,
                           const QString &hardwareLine)
{
    const QChar lf(u'\n');
    return kSlashLine + lf + QStringLiteral("/// Error Report written @ ") +
           moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" (") +
           gmtOffsetText(moment) + QLatin1Char(')') + lf + kSlashLine + lf + lf + text + lf + lf +
           applicationLine + lf + osLine + lf + hardwareLine + lf;
}

QString diagnosticReportsFolder()
{
    return native::stateFolder() + QLatin1Char('/') + infoBundleIdentifier() +
           QStringLiteral("/DiagnosticReports");
}

QString writeProblemReport(const QString &folder, const QString &text, const QDateTime &moment)
{
    // Creates the folder with owner-only permissions; if that fails, nothing is written and an
    // empty path is returned.
    if (!native::makeFolders(folder, 0700)) {
        native::systemLog(kLog + QStringLiteral("report not written because we can't access the "
                                                "\"DiagnosticReports\" folder."));
        return {};
    }
    const QString exe = executableName() ? executableName()()
                                         : QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString path = folder + QLatin1Char('/') + reportFileName(exe, moment, infoComputerName());
    native::systemLog(kLog + QStringLiteral("writing report data to ") + path);
    QFile file;
    const QByteArray contents = reportFileContents(text, moment, reportApplicationInfo(),
                                                   reportOSInformation(), reportHardwareInformation())
                                    .toUtf8();
    // Append mode: a second report with the same executable, second and computer name adds to the
    // existing file instead of replacing it.
    bool written = native::openFile(file, path, QIODevice::WriteOnly | QIODevice::Append);
    if (written)
        written = file.write(contents) == contents.size();
    if (file.isOpen())
        file.close();
    // A short write or a device error logs the error and then the report text itself, so the text
    // still reaches the system log; the empty return marks the failure.
    if (!written || file.error() != QFileDevice::NoError) {
        native::systemLog(kLog +
                          QStringLiteral("Unable to write the error report to disk, because of a "
                                         "IOException ") +
                          QString::number(int(file.error())) + QLatin1Char(' ') + file.errorString());
        native::systemLog(kLog + text);
        return {};
    }
    return path;
}

void reportVornException(const native::ExceptionRecord &exception, const QString &vendorName,
                         const QString &supportAddress)
{
    // Any exception thrown while reporting, including a rethrow from the presenter, is caught
    // below and only logged.
    try {
        const QString text = reportText(exception);
        const QDateTime moment = reportClock() ? reportClock()() : QDateTime::currentDateTime();
        // The file is written before any box, so it exists even when the box is skipped or the
        // user quits.
        writeProblemReport(reportFolder() ? reportFolder()() : diagnosticReportsFolder(), text,
                           moment);
        if (g_dialogOpen) {
            // The box of an earlier problem is still open: no box on top of it.
            native::systemLog(kLog + text);
            return;
        }
        ProblemDialog dialog;
        dialog.message = replaceMultiple(exceptionDialogTitle(),
                                         {{QStringLiteral("<appName>"), infoLocalizedAppName()},
                                          {QStringLiteral("<vendorName>"), vendorName}});
        requestAttention();
        dialog.explanation = filterStack(text) + QStringLiteral("\n\n") + infoVersionString() +
                             QLatin1Char('\n') + infoOSVersion();
        g_dialogOpen = true;
        ProblemAnswer answer = ProblemAnswer::cancel;
        // If the presenter throws, the flag is cleared before rethrowing, so later problems can
        // still show a box.
        try {
            answer = dialogPresenter() ? dialogPresenter()(dialog) : showProblemDialog(dialog);
        } catch (...) {
            g_dialogOpen = false;
            throw;
        }
        g_dialogOpen = false;
        switch (answer) {
        case ProblemAnswer::reportError:
            // The mail body starts with two blank lines, then the errorID of the unfiltered text,
            // then that text trimmed.
            createEmailToVendor(infoLocalizedAppName() + QStringLiteral(" Error Report"),
                                QStringLiteral("\n\nerrorID: ") + errorID(text) +
                                    QLatin1Char('\n') + text.trimmed(),
                                supportAddress);
            break;
        case ProblemAnswer::quitNow:
            // At once: no quit handling, no saving.
            ::_exit(0);
        case ProblemAnswer::cancel:
            break;
        }
    } catch (const std::exception &e) {
        native::systemLog(kLog + QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        native::systemLog(kLog + QStringLiteral("failed."));
    }
}

// Each setter replaces the function in its static; an empty function brings back the default.
void setProblemDialogPresenter(std::function<ProblemAnswer(const ProblemDialog &)> presenter)
{
    dialogPresenter() = std::move(presenter);
}

void setProblemReportClock(std::function<QDateTime()> clock)
{
    reportClock() = std::move(clock);
}

void setProblemReportFolder(std::function<QString()> folder)
{
    reportFolder() = std::move(folder);
}

void setProblemReportExecutableName(std::function<QString()> name)
{
    executableName() = std::move(name);
}

} // namespace TAV2020
