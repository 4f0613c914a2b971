// The update log: one list of lines shared by every update window of a run,
// oldest first, never trimmed or stored. Each line is the local time in the
// long format, two blanks and the text without a leading "QVUpdateEngineV9.",
// its direction and format controls shown as marks (FeedText::shown): the
// log quotes the description's texts, and none of them may turn a line around.
#pragma once

#include <QString>
#include <QStringList>

namespace UpdateLog {

void addToLog(const QString &text);
const QStringList &updateLog();
// The line stored for a text at the current time (without storing it).
QString formatLine(const QString &text);

} // namespace UpdateLog
