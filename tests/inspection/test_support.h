// Helpers of the inspection tests: running a check as another user, mounts,
// inode flags and extended attributes on fixtures.
#pragma once

#include "common/fixture.h"

#include <QString>

#include <functional>
#include <string>

namespace inspectiontest {

using tmtest::q;

// Sets an extended attribute of path (not following a link); a failure fails the test.
void setAttribute(const std::string &path, const char *name, const std::string &value);

// Runs fn in a forked child that has dropped to uid/gid 65534 and returns
// what fn returned; "<fork failed>" when that could not be done.
std::string runAsNobody(const std::function<std::string()> &fn);

// Sets or clears inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL) of a file.
bool setInodeFlags(const std::string &path, unsigned flags, bool on);

// A bind mount of source onto target, read-only when asked, undone on
// destruction. active() is false when the mount could not be made.
class BindMount {
public:
    BindMount(const std::string &source, const std::string &target, bool readOnly);
    ~BindMount();
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;
    bool active() const { return m_active; }

private:
    std::string m_target;
    bool m_active = false;
};

} // namespace inspectiontest
