/*
 * Cuts kthelper's output into trimmed, non-empty lines and sorts each line by the text before its
 * first colon; feed keeps an unfinished line in m_tail between calls, and finish hands it out at
 * the end.
 */
#include "reset_workflow/helper_output.h"

namespace {

QStringList decoded(const QList<QByteArray> &raw)
{
    QStringList lines;
    for (const QByteArray &line : raw) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines;
}

} // namespace

QStringList helperOutputReader::feed(const QByteArray &bytes)
{
    m_tail += bytes;
    // Only text up to the last line feed is complete: a tail of "a\nb\nc" gives "a" and "b" and
    // keeps "c".
    const int end = m_tail.lastIndexOf('\n');
    if (end < 0)
        return {};
    QList<QByteArray> raw = m_tail.left(end).split('\n');
    m_tail.remove(0, end + 1);
    return decoded(raw);
}

QStringList helperOutputReader::finish()
{
    QList<QByteArray> raw{m_tail};
    m_tail.clear();
    return decoded(raw);
}

helperLine helperLine::parse(const QString &line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    const QString prefix = colon < 0 ? line : line.left(colon);
    if (prefix == QLatin1String("error"))
        return {kind::error, line};
    if (prefix == QLatin1String("status"))
        return {kind::status, colon < 0 ? QString() : line.mid(colon + 1)};
    return {kind::log, line};
}
