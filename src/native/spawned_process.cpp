#include "native/spawned_process.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace native {

namespace {

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int exitStatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Waits for children that were left running, without blocking anyone.
class reaper : public QObject {
public:
    reaper(pid_t pid, int pidfd) : QObject(QCoreApplication::instance()), m_pid(pid), m_pidfd(pidfd)
    {
        if (m_pidfd >= 0) {
            auto *notifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &reaper::check);
        } else {
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, &reaper::check);
            timer->start(100);
        }
    }
    ~reaper() override
    {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }

private:
    void check()
    {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD))
            deleteLater();
    }
    pid_t m_pid;
    int m_pidfd;
};

} // namespace

SpawnedProcess::SpawnedProcess(QObject *parent) : QObject(parent) {}

SpawnedProcess::~SpawnedProcess()
{
    closeOutput();
    delete m_exitNotifier;
    delete m_exitPoll;
    if (m_pid > 0 && !m_exited) {
        signalGroup(SIGKILL);
        ::kill(m_pid, SIGKILL);
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid || !QCoreApplication::instance()) {
            if (m_pidfd >= 0)
                ::close(m_pidfd);
        } else {
            new reaper(m_pid, m_pidfd);
        }
        return;
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool SpawnedProcess::start(const std::vector<QByteArray> &argv, const Options &options, QString *errorText)
{
    if (m_pid > 0 || argv.empty())
        return false;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    if (options.workingFolder >= 0)
        posix_spawn_file_actions_addfchdir_np(&actions, options.workingFolder);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char *> args;
    for (const QByteArray &a : argv)
        args.push_back(const_cast<char *>(a.constData()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (error != 0) {
        ::close(pipeFds[0]);
        if (errorText)
            *errorText = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }

    m_pid = pid;
    m_ownGroup = options.ownProcessGroup;
    m_output = pipeFds[0];
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    m_outputNotifier = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this, &SpawnedProcess::readOutput);
    m_pidfd = openPidfd(pid);
    if (m_pidfd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &SpawnedProcess::checkExit);
    } else {
        m_exitPoll = new QTimer(this);
        connect(m_exitPoll, &QTimer::timeout, this, &SpawnedProcess::checkExit);
        m_exitPoll->start(20);
    }
    return true;
}

QByteArray SpawnedProcess::readAll()
{
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

bool SpawnedProcess::signalGroup(int signal) const
{
    if (m_pid <= 0 || m_exited)
        return false;
    return ::kill(m_ownGroup ? -m_pid : m_pid, signal) == 0;
}

void SpawnedProcess::readOutput()
{
    if (m_output < 0)
        return;
    char chunk[65536];
    bool got = false;
    for (;;) {
        const ssize_t n = ::read(m_output, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            got = true;
            continue;
        }
        if (n == 0)
            closeOutput();  // every writer has gone
        break;
    }
    if (got)
        emit readyRead();
}

void SpawnedProcess::closeOutput()
{
    delete m_outputNotifier;
    m_outputNotifier = nullptr;
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
}

void SpawnedProcess::checkExit()
{
    if (m_exited)
        return;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r != m_pid)
        return;
    m_exited = true;
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    if (m_exitPoll)
        m_exitPoll->stop();
    // What the child wrote before it ended; a descendant that keeps the
    // pipe open is not waited for.
    readOutput();
    closeOutput();
    emit finished(exitStatusOf(status));
}

} // namespace native
