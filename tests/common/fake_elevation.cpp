/*
 * Writes a shell script that replaces the elevation program for one test. The script logs each
 * call's arguments and then acts as the chosen Answer. The constructor points the environment
 * variable at the script for as long as the FakeElevation lives, and ElevationChoice saves and
 * restores the earlier value around that. calls() reads the log back as one argument vector per
 * call.
 */
#include "common/fake_elevation.h"
#include "common/fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tmtest {

FakeElevation::FakeElevation(const std::string &folder, Answer answer)
    : m_program(folder + "/fake-elevation"), m_log(folder + "/fake-elevation.log")
{
    // Each call appends its arguments NUL-terminated, then a record separator.
    std::string script = "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + m_log + "'; done\n"
                         "printf '\\036' >> '" + m_log + "'\n";
    switch (answer) {
    // exec keeps the same process and passes the command's exit status straight back.
    case Answer::run: script += "exec \"$@\"\n"; break;
    // Cancel exits with 126 and prints nothing, while the failing answers print a message and exit
    // with 127.
    case Answer::cancel: script += "exit 126\n"; break;
    case Answer::fail: script += "echo 'Not authorized.' >&2\nexit 127\n"; break;
    case Answer::noAuthority:
        script += "echo 'Error getting authority: Error initializing authority: Could not connect: "
                  "No such file or directory' >&2\nexit 127\n";
        break;
    case Answer::noAgent:
        script += "echo 'Error executing command as another user: No authentication agent found.' >&2\nexit 127\n";
        break;
    case Answer::terminalPrompt:
        // The pid is written first, so a test can find the script while it waits on the terminal.
        script += "echo $$ > '" + pidFile() + "'\n"
                  "if (: </dev/tty) 2>/dev/null; then\n"
                  "  printf 'Password: ' >/dev/tty; read -r pw </dev/tty; exec \"$@\"\n"
                  "fi\n"
                  "echo \"Error creating textual authentication agent: Error opening current controlling "
                  "terminal for the process (\\`/dev/tty'): No such device or address\" >&2\n"
                  "exit 127\n";
        break;
    }
    writeFile(m_program, script, 0755);
    writeFile(m_log, "", 0644);
    // The choice is made last, so the variable names the program only after its file exists, and a
    // failed write leaves the environment untouched.
    m_choice.emplace(m_program);
}

FakeElevation::~FakeElevation() = default;

ElevationChoice::ElevationChoice(const std::string &program)
{
    if (const char *old = std::getenv("TALLOWMERE_ELEVATION_PROGRAM")) {
        m_hadPrevious = true;
        m_previous = old;
    }
    setenv("TALLOWMERE_ELEVATION_PROGRAM", program.c_str(), 1);
}

ElevationChoice::~ElevationChoice()
{
    if (m_hadPrevious)
        setenv("TALLOWMERE_ELEVATION_PROGRAM", m_previous.c_str(), 1);
    else
        unsetenv("TALLOWMERE_ELEVATION_PROGRAM");
}

std::vector<std::vector<std::string>> FakeElevation::calls() const
{
    std::ifstream in(m_log, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> result;
    std::vector<std::string> current;
    std::string arg;
    for (char c : all) {
        // The record separator closes a call. Arguments after the last separator belong to an
        // unfinished call and are not returned.
        if (c == '\036') {
            result.push_back(current);
            current.clear();
        } else if (c == '\0') {
            current.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    return result;
}

} // namespace tmtest
