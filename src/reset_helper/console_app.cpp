/*
 * Runs the start-up steps, then the application's Event_Run with the raw arguments, and follows
 * with Event_Ended whether Event_Run returns or throws a std::exception, which becomes an error
 * line and exit status 1. kthelper::App counts errors and left-alone lines and writes only the
 * first ones. At the end it adds summary lines and forces a failing status.
 */
#include "reset_helper/console_app.h"

#include "macos_bridge/cached_classes.h"
#include "native/containers.h"
#include "native/user_defaults.h"
#include "native/values.h"
#include "platform_core/escaped_text.h"
#include "utilities/bits.h"
#include "utilities/number_format.h"

#include <exception>

namespace {

// The helper shares the main program's preferences domain, so the setting
// goes to the registration domain: it holds for this run and is never written.
void crashOnExceptions()
{
    auto *defaults = native::cast<native::NSUserDefaults>(Foundation::NSUserDefaultsStandard());
    // Without a defaults object the setting is skipped and the run goes on.
    if (!defaults)
        return;
    auto values = native::NSMutableDictionary::dictionaryWithCapacity(1);
    values->setObject(native::NSNumber::numberWithBool(true).get(), QStringLiteral("NSApplicationCrashOnExceptions"));
    defaults->registerDefaults(values.get());
}

} // namespace

ZBPsuedoConsoleApp::ZBPsuedoConsoleApp(std::FILE *out) : m_out(out) {}

int ZBPsuedoConsoleApp::exec(int argc, char **argv)
{
    Foundation::init();
    AppKit::init();
    crashOnExceptions();
    // kthelper shows no window, icon or menu, so start-up has nothing to hide.
    TAV2020::operatingSystemisAtLeastBigSur = TAV2020::operatingSystemIsAtLeastVersion(10, 16, 0);
    // The arguments stay bytes: paths need not be valid text.
    std::vector<std::string> args(argv, argv + argc);
    int escaped = 0;
    try {
        Event_Run(args);
    } catch (const std::exception &e) {
        print(std::string("error:") + e.what());
        // Event_Ended still runs below, so its summary lines follow this one.
        escaped = 1;
    }
    Event_Ended();
    return escaped ? escaped : m_exitStatus;
}

void ZBPsuedoConsoleApp::Event_Run(const std::vector<std::string> &) {}

void ZBPsuedoConsoleApp::print(std::string_view text)
{
    writeEscaped(pcore::escapedText(text, pcore::Kept::quoting));
}

void ZBPsuedoConsoleApp::writeEscaped(std::string line)
{
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fflush(m_out);
}

void kthelper::App::updateStatus(std::string_view text)
{
    print(std::string("status:").append(text));
}

void kthelper::App::reportError(std::string_view text)
{
    // The count grows on every call, so Event_Ended can report how many were not printed.
    if (++m_errors <= maxErrorLines)
        print(std::string("error:").append(text));
}

void kthelper::App::reportLeftAlone(std::string_view line)
{
    if (m_leftAlone.add())
        writeEscaped(std::string(line));
}

void kthelper::App::reportLeftAlone(const std::function<std::string()> &makeLine)
{
    // makeLine is called only when add() allows a line, so a suppressed line is never built.
    if (m_leftAlone.add())
        writeEscaped(makeLine());
}

void kthelper::App::Event_Ended()
{
    if (const std::string rest = m_leftAlone.restLine(); !rest.empty())
        print(rest);
    // With 1003 errors, 1000 lines were printed and this line reports 3 more.
    if (m_errors > maxErrorLines)
        print("error:" + TAV2020::formatNumber(static_cast<double>(m_errors - maxErrorLines), "###,###,###,###,###,###") +
              " more errors were not listed.");
    // A status the run already set is kept; only a zero becomes 1.
    if (m_errors > 0 && exitStatus() == 0)
        setExitStatus(1);
}

