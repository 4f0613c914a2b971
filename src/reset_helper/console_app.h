// kthelper's application object: a console program that writes one line per
// message to standard output, flushed at once. Lines starting "status:" carry
// progress, lines starting "error:" a problem; all others are log lines.
#pragma once

#include "platform_core/tree_rules.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Base of a console program: runs the start-up steps, hands the process
// arguments to Event_Run and writes lines.
class ZBPsuedoConsoleApp {
public:
    explicit ZBPsuedoConsoleApp(std::FILE *out = stdout);
    virtual ~ZBPsuedoConsoleApp() = default;
    ZBPsuedoConsoleApp(const ZBPsuedoConsoleApp &) = delete;
    ZBPsuedoConsoleApp &operator=(const ZBPsuedoConsoleApp &) = delete;

    // Start-up (class caches, the crash-on-exceptions default for this run,
    // the platform-version answer), then Event_Run with argv as bytes
    // (element 0 is the program's path).
    // Returns the process exit status: 0, the status the run set, or 1 when a
    // failure escaped the run (it is then reported as an error line).
    int exec(int argc, char **argv);

    // Writes text and a line feed, flushed. Names in it were escaped by
    // pcore::escapedText; the rest is escaped here as well, but for its
    // backslashes and double quotes, so that nothing can start a line of its
    // own or hide in one.
    void print(std::string_view text);

protected:
    // Writes a line escaped already, and a line feed, flushed.
    void writeEscaped(std::string line);
    virtual void Event_Run(const std::vector<std::string> &args);
    // Called once after Event_Run, also when a failure escaped it.
    virtual void Event_Ended() {}
    // The exit status of the run (0 unless set).
    void setExitStatus(int status) { m_exitStatus = status; }
    int exitStatus() const { return m_exitStatus; }

private:
    std::FILE *m_out;
    int m_exitStatus = 0;
};

// The helper's application class: the main routine and the status and error
// lines. Only the first maxErrorLines errors get a line each; at the end of
// the run one more error line counts the rest:
//   error:<count> more errors were not listed.
// A run that reported any error exits with status 1. In a namespace of its
// own: the window program's application class is App too.
namespace kthelper {

class App : public ZBPsuedoConsoleApp {
public:
    explicit App(std::FILE *out = stdout) : ZBPsuedoConsoleApp(out) {}

    static constexpr std::uint64_t maxErrorLines = 1000;

    void updateStatus(std::string_view text);   // "status:" + text
    void reportError(std::string_view text);    // "error:" + text
    // A "Left alone:" line as pcore::leftAloneLine writes it (escaped
    // already): the first pcore::LeftAloneCount::max get a line each, and at
    // the end one more line counts the rest.
    void reportLeftAlone(std::string_view line);
    // The same for a line made only when it is written (makeLine() answers it).
    void reportLeftAlone(const std::function<std::string()> &makeLine);

protected:
    void Event_Run(const std::vector<std::string> &args) override;
    void Event_Ended() override;

private:
    std::uint64_t m_errors = 0;
    pcore::LeftAloneCount m_leftAlone;
};

} // namespace kthelper
