/*
 * Runs the built kthelper as a child process under the C locale and hands tests its exit code,
 * stderr and stdout lines. It also gives small helpers to pick lines by prefix, test for an
 * extended attribute, make folders and capture a stream in memory. runKthelper puts the flags
 * before the paths, and runKthelperArgs puts any wrapper command from under in front.
 */
#include "kthelper_run.h"

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace kthelpertest {

HelperRun runKthelperArgs(const std::vector<std::string> &args, bool asNobody, const std::vector<std::string> &under)
{
    std::vector<std::string> argv = under;
    argv.push_back(tmtest::builtProgram("kthelper"));
    argv.insert(argv.end(), args.begin(), args.end());
    const tmtest::ProgramResult r = tmtest::runProgram(argv, asNobody, {"LC_ALL=C", "LANG=C"});
    HelperRun run;
    run.exitCode = r.exitCode;
    run.err = r.err;
    // Tick counts differ from run to run, so "in 1,234 ticks" becomes "in T ticks" and lines
    // compare exactly.
    static const std::regex ticks("in [0-9,]+ ticks$");
    for (const std::string &line : tmtest::splitLines(r.out))
        run.lines.push_back(std::regex_replace(line, ticks, "in T ticks"));
    return run;
}

HelperRun runKthelper(const std::string &flags, const std::vector<std::string> &paths, bool asNobody)
{
    std::vector<std::string> args{flags};
    args.insert(args.end(), paths.begin(), paths.end());
    return runKthelperArgs(args, asNobody);
}

std::vector<std::string> linesStartingWith(const HelperRun &run, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &line : run.lines) {
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    }
    return out;
}

bool hasAttribute(const std::string &path, const char *name)
{
    char buf[64];
    // The l-variant reads the link itself, not its target; any non-negative size counts as
    // present.
    return lgetxattr(path.c_str(), name, buf, sizeof buf) >= 0;
}

void makeFolder(const std::string &path, unsigned mode)
{
    // Made at 0700, then chmod sets the requested mode so the umask cannot narrow it.
    if (mkdir(path.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + path);
    chmod(path.c_str(), mode);
}

MemoryOutput::MemoryOutput() : m_file(open_memstream(&m_buf, &m_size)) {}

MemoryOutput::~MemoryOutput()
{
    std::fclose(m_file);
    std::free(m_buf);
}

std::string MemoryOutput::text()
{
    // open_memstream updates m_buf and m_size only on fflush or fclose, so the flush must come
    // first.
    std::fflush(m_file);
    return std::string(m_buf, m_size);
}

} // namespace kthelpertest
