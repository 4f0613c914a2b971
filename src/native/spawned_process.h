// A child process started from an argument vector of bytes and watched from
// the event loop, so that names that are not UTF-8 reach it unchanged. Its
// standard output and error share one pipe; its standard input is /dev/null.
// It can start in a folder given by an open descriptor and lead a process
// group of its own.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>

#include <sys/types.h>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace native {

class SpawnedProcess : public QObject {
    Q_OBJECT
public:
    struct Options {
        int workingFolder = -1;    // a descriptor of the folder to start in; -1 keeps ours
        bool ownProcessGroup = true;
    };

    explicit SpawnedProcess(QObject *parent = nullptr);
    // A child still running has its group killed; it is reaped later, never waited for here.
    ~SpawnedProcess() override;

    // Starts argv[0] (a path) with argv. False with the reason when nothing could
    // be started (a missing program, a folder that cannot be entered); then no
    // signal follows.
    bool start(const std::vector<QByteArray> &argv, const Options &options, QString *errorText = nullptr);

    bool isRunning() const { return m_pid > 0 && !m_exited; }
    pid_t processId() const { return m_pid; }
    // The output read so far and not yet taken.
    QByteArray readAll();
    // Sends a signal to the child's process group (or the child alone).
    bool signalGroup(int signal) const;

signals:
    void readyRead();
    // The exit status, or 128 + the signal that ended the child.
    void finished(int exitStatus);

private:
    void readOutput();
    void readOutputChunks(bool all);
    static constexpr std::size_t kChunkSize = 64 * 1024;
    void checkExit();
    void closeOutput();

    pid_t m_pid = -1;
    bool m_exited = false;
    bool m_ownGroup = true;
    int m_output = -1;
    int m_pidfd = -1;
    QByteArray m_buffer;
    QSocketNotifier *m_outputNotifier = nullptr;
    QSocketNotifier *m_exitNotifier = nullptr;
    QTimer *m_exitPoll = nullptr;
};

} // namespace native
