// Problem reports: an exception that nothing caught becomes a report file in
// the program's diagnostic-reports folder and a caution box that offers to
// mail the report to the publisher, to go on working, or to quit at once.
#pragma once

#include "native/runtime_exception.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace TAV2020 {

// "<type>: <number>[ reason:<reason>][ message:<message>]", then one line
// per stack frame, unfiltered; no line end after the last frame (an empty
// stack leaves one line end after the first line).
QString reportText(const native::ExceptionRecord &exception);

// Whether the box leaves a line of the report text out: frames of the
// runtime, the framework and the system, and the frames where exceptions
// are raised and caught (see the rule table in problem_report.cpp).
bool stackLineDropped(const QString &line);
// The lines of the report text that the box shows, joined with LF.
QString filterStack(const QString &reportText);

// The MD5 digest of the report text's UTF-8 bytes: 32 lower-case hex digits.
QString errorID(const QString &reportText);

// The zone's offset from GMT at that moment, in whole hours with a sign:
// "+9", "-5", "+0".
QString gmtOffsetText(const QDateTime &moment);

// "<executable>_YYYY-MM-DD HH-MM-SS_<computer>.error". The computer name
// has "/" and control characters replaced by "-" and is shortened so that
// the whole name stays within 255 bytes.
QString reportFileName(const QString &executable, const QDateTime &moment,
                       const QString &computerName);

// One report as the file gets it: the slash line, "/// Error Report written
// @ YYYY-MM-DD HH:MM:SS (<offset>)", the slash line, an empty line, the
// report text, an empty line and the three system lines, every line ended
// by LF.
QString reportFileContents(const QString &reportText, const QDateTime &moment,
                           const QString &applicationLine, const QString &osLine,
                           const QString &hardwareLine);

// $XDG_STATE_HOME/<bundle id>/DiagnosticReports.
QString diagnosticReportsFolder();

// Appends the report to its file in the folder (made when missing, 0700),
// named after the moment. Returns the file's path; empty when it could not
// be written (the reason and the report text go to the system log).
QString writeProblemReport(const QString &folder, const QString &reportText,
                           const QDateTime &moment);

// The caution box of a problem report.
struct ProblemDialog {
    QString message;      // "<appName> has encountered a problem, ..."
    QString explanation;  // the filtered report text, the versions
};
enum class ProblemAnswer { reportError, cancel, quitNow };

// Writes the report, then shows the box with a beep and a request for the
// user's attention. "Report Error" mails the report to supportAddress
// (subject "<appName> Error Report", the error ID first in the body);
// "Cancel" returns; "Quit now" ends the process at once with status 0.
// Never throws: its own failures are logged. While its box is open, further
// exceptions are written and logged but get no second box.
void reportVornException(const native::ExceptionRecord &exception, const QString &vendorName,
                         const QString &supportAddress);

// Localisable texts (empty language: the user's own).
QString exceptionDialogTitle(const QString &language = {});
QString buttonCaptionReportError(const QString &language = {});
QString buttonCaptionQuitNow(const QString &language = {});

// Replacements for tests; nullptr restores the real one.
void setProblemDialogPresenter(std::function<ProblemAnswer(const ProblemDialog &)> presenter);
void setProblemReportClock(std::function<QDateTime()> clock);
void setProblemReportFolder(std::function<QString()> folder);
void setProblemReportExecutableName(std::function<QString()> name);

} // namespace TAV2020
