// A stand-in for the program that runs commands as administrator: it records
// the argument vector it was given and answers as the test asks. It is chosen
// through $TALLOWMERE_ELEVATION_PROGRAM while the object lives.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tmtest {

// Chooses `program` as the elevation program ($TALLOWMERE_ELEVATION_PROGRAM,
// which a test build reads) while the object lives, then restores the choice
// before it.
class ElevationChoice {
public:
    explicit ElevationChoice(const std::string &program);
    ~ElevationChoice();
    ElevationChoice(const ElevationChoice &) = delete;
    ElevationChoice &operator=(const ElevationChoice &) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

class FakeElevation {
public:
    enum class Answer {
        run,     // runs the command it was given (as the caller) and returns its status
        cancel,  // the user dismissed the authentication
        fail,    // authentication failed: writes a message to stderr, exits 127
        // As pkexec without polkit (no system bus, or polkitd not running):
        noAuthority,  // "Error getting authority: ...", exit 127
        // As pkexec with polkit but no authentication agent in the session:
        noAgent,      // "... No authentication agent found.", exit 127
        // As pkexec's own terminal prompt: reads a password from the
        // controlling terminal, or fails at once when there is none.
        terminalPrompt,
    };
    FakeElevation(const std::string &folder, Answer answer);
    ~FakeElevation();
    FakeElevation(const FakeElevation &) = delete;
    FakeElevation &operator=(const FakeElevation &) = delete;

    const std::string &program() const { return m_program; }
    // Where terminalPrompt writes its process id once started.
    std::string pidFile() const { return m_log + ".pid"; }
    // One entry per call, each the argument vector without the program itself.
    std::vector<std::vector<std::string>> calls() const;

private:
    std::string m_program;
    std::string m_log;
    std::optional<ElevationChoice> m_choice;
};

} // namespace tmtest
