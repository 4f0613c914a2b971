// kthelper's standard output: whole lines and their kinds.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Cuts output into whole lines. A line that arrives in pieces is handed out
// once its line feed has come (or when the output ends).
class helperOutputReader {
public:
    // Adds output; returns the lines it completed, without their line ends.
    QStringList feed(const QByteArray &bytes);
    // Ends the output: the unfinished tail, if any, as a last line.
    QStringList finish();

private:
    QByteArray m_tail;
};

// One message of kthelper. The kind is the text before the first colon.
struct helperLine {
    enum class kind { log, status, error };

    kind type = kind::log;
    QString text;  // status: the text after the first colon; otherwise the whole line

    static helperLine parse(const QString &line);
};
