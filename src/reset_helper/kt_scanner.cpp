/*
 * Passes the mapper's events on to the console app: progress becomes a status update with grouped
 * digits, errors go to the error report, notes are printed and left-alone items get their own
 * report.
 */
#include "reset_helper/kt_scanner.h"

#include "platform_core/escaped_text.h"
#include "reset_helper/console_app.h"
#include "utilities/number_format.h"

void ktScanner::updateProgress()
{
    m_app.updateStatus("Scanned " + TAV2020::formatNumber(static_cast<double>(count),
                                                          "###,###,###,###,###,###,###") + "...");
}

void ktScanner::Error(const std::string &message)
{
    m_app.reportError(message);
}

void ktScanner::keptPrivate(const pcore::BytePath &path, const std::string &values)
{
    // Lines about private modes are printed only when the run sets modes.
    if (modesAsked)
        m_app.print("Kept private: " + pcore::escapedText(path.bytes()) + " (" + values + ")");
}

void ktScanner::note(const std::string &line)
{
    m_app.print(line);
}

void ktScanner::leftAlone(const std::string &line)
{
    m_app.reportLeftAlone(line);
}
