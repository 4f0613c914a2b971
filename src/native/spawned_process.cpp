/*
 * Runs a child through pcore::spawn and reports its output and its exit through Qt signals without
 * blocking. A QSocketNotifier reads the non-blocking output pipe into a buffer that readAll hands
 * over. The exit is noticed through a pidfd when the kernel gives one, and otherwise by polling
 * waitpid every 20 ms. On exit, the remaining output is drained before finished is emitted.
 * Destroying the object kills a child that is still running and leaves a reaper to collect it.
 */
#include "native/spawned_process.h"

#include "platform_core/spawn.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace native {

namespace {

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Returns -1 with errno set when the call is unavailable; callers then fall back to polling.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Waits for children that were left running, without blocking anyone.
class reaper : public QObject {
public:
    // Parented to the application, so it outlives the SpawnedProcess and deletes itself once the
    // child is collected.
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
        // ECHILD means there is no such child left to wait for, so the reaper ends as well.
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
        // Both the group (when the child leads one) and the pid itself get SIGKILL.
        signalGroup(SIGKILL);
        ::kill(m_pid, SIGKILL);
        int status = 0;
        // If the child is already reaped, or there is no application to drive a reaper, the pidfd
        // is simply closed. Otherwise the reaper takes over the pidfd and closes it later.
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
    // One child per object: a second start, or an empty argument list, fails without setting
    // errorText.
    if (m_pid > 0 || argv.empty())
        return false;
    pcore::SpawnRequest request;
    for (const QByteArray &a : argv)
        request.argv.push_back(a.toStdString());
    request.workingFolder = options.workingFolder;
    request.ownProcessGroup = options.ownProcessGroup;
    pcore::Spawned spawned;
    if (const int error = pcore::spawn(request, spawned)) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    const pid_t pid = spawned.pid;
    m_pid = pid;
    m_ownGroup = options.ownProcessGroup;
    m_output = spawned.output;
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
    // A negative pid targets the process group whose id is the child's pid.
    return ::kill(m_ownGroup ? -m_pid : m_pid, signal) == 0;
}

void SpawnedProcess::readOutput()
{
    readOutputChunks(false);
}

void SpawnedProcess::readOutputChunks(bool all)
{
    if (m_output < 0)
        return;
    // One chunk a pass unless all is asked: a child that writes without end
    // cannot hold the event loop (the notifier fires again for the rest).
    char chunk[kChunkSize];
    bool got = false;
    for (;;) {
        const ssize_t n = ::read(m_output, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            got = true;
            if (all)
                continue;
            break;
        }
        // A read interrupted by a signal is retried; EAGAIN leaves the loop with the pipe still
        // open.
        if (n < 0 && errno == EINTR)
            continue;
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
    // A result of 0 (still running) or an error waits for the next notification.
    if (r != m_pid)
        return;
    m_exited = true;
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    if (m_exitPoll)
        m_exitPoll->stop();
    // What the child wrote before it ended; a descendant that keeps the
    // pipe open is not waited for.
    readOutputChunks(true);
    // Closed even when a descendant still holds the write end, so later output from it is never
    // read.
    closeOutput();
    emit finished(pcore::exitStatusOf(status));
}

} // namespace native
