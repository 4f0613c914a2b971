// kthelper's mapper: progress becomes "status:" lines, errors "error:" lines,
// and what is kept private, left alone or noted, log lines.
#pragma once

#include "reset_helper/fs_cartographer.h"

#include <string>

namespace kthelper {
class App;
}
class ktScanner : public ZBFSCartographerv6 {
public:
    explicit ktScanner(kthelper::App &app) : m_app(app) {}

    // Whether the run sets modes; a run that does not (flags 16) keeps every
    // mode as it is and says nothing of private modes.
    bool modesAsked = true;

protected:
    void updateProgress() override;
    void Error(const std::string &message) override;
    void keptPrivate(const pcore::BytePath &path, const std::string &values) override;
    void leftAlone(const std::string &line) override;
    void note(const std::string &line) override;

private:
    kthelper::App &m_app;
};
