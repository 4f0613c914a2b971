// The tools' failure lines and exit status: 0 done, 1 refused for lack of
// rights (the window retries those with administrator rights), 2 any other
// failure. Lack of rights wins. Safe to call from several threads.
#pragma once

#include "platform_core/byte_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tools {

enum Outcome { Ok = 0, NoRights = 1, Failed = 2 };

class Failures {
public:
    explicit Failures(const char *tool) : m_tool(tool) {}

    void fail(const pcore::BytePath &path, int error)
    {
        const std::lock_guard lock(m_lock);
        std::fprintf(stderr, "%s: %s: %s\n", m_tool, path.c_str(), std::strerror(error));
        const int outcome = (error == EPERM || error == EACCES) ? NoRights : Failed;
        if (outcome == NoRights || m_worst == Ok)
            m_worst = outcome;
    }
    int exitStatus() const
    {
        const std::lock_guard lock(m_lock);
        return m_worst;
    }

private:
    mutable std::mutex m_lock;
    const char *m_tool;
    int m_worst = Ok;
};

} // namespace tools
