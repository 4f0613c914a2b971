// Child processes from byte argument vectors: the bytes arrive unchanged, the
// child starts in a held folder, and ending one never waits.
#include "native/spawned_process.h"

#include "common/fixture.h"
#include "common/wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

using native::SpawnedProcess;

namespace {

// Result of one run: every byte read from the child and the status that finished reported. The
// status stays -1000 when finished never arrives before the ten-second timer ends the loop.
struct outcome {
    QByteArray output;
    int status = -1000;
};

// Starts argv in the given folder descriptor (-1 by default) and runs a local event loop until
// finished fires or ten seconds pass. Output is gathered on each readyRead and once more at
// finished, so bytes still buffered when the child ends are kept.
outcome runToEnd(const std::vector<QByteArray> &argv, int folder = -1)
{
    SpawnedProcess process;
    outcome result;
    QEventLoop loop;
    QObject::connect(&process, &SpawnedProcess::readyRead, [&] { result.output += process.readAll(); });
    QObject::connect(&process, &SpawnedProcess::finished, [&](int status) {
        result.output += process.readAll();
        result.status = status;
        loop.quit();
    });
    SpawnedProcess::Options options;
    options.workingFolder = folder;
    EXPECT_TRUE(process.start(argv, options));
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

} // namespace

TEST(SpawnedProcess, BytesOfArgumentsReachTheChildUnchangedInItsFolder)
{
    tmtest::ScratchDir dir;
    // The name ends in a byte that is not valid UTF-8, so any conversion through text would change
    // it.
    const QByteArray name("pick\xff");
    tmtest::writeFile(dir / name.toStdString(), "x");
    const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // The script prints its first argument as hex bytes, then looks for a file of that name
    // relative to its working folder. It exits with 3 so that the status is checked as well.
    const outcome r = runToEnd({"/bin/sh", "-c", "printf '%s' \"$1\" | od -An -tx1 | tr -d ' \\n'; "
                                                 "test -f \"./$1\" && echo ' found'; exit 3",
                                "sh", name},
                               folder);
    ::close(folder);
    EXPECT_EQ(r.output, "7069636bff found\n");
    EXPECT_EQ(r.status, 3);
}

TEST(SpawnedProcess, EndsReportedAsStatusOrSignalAndFailuresToStart)
{
    // Standard error arrives through the same output as standard output.
    EXPECT_EQ(runToEnd({"/bin/sh", "-c", "echo out; echo err >&2"}).output, "out\nerr\n");
    // A child ended by a signal is reported as 128 plus the signal number, 137 for SIGKILL.
    EXPECT_EQ(runToEnd({"/bin/sh", "-c", "kill -9 $$"}).status, 128 + SIGKILL);

    SpawnedProcess missing;
    QString error;
    EXPECT_FALSE(missing.start({"/nonexistent/program"}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    // Opening a descriptor and closing it at once leaves a number that no longer names a folder,
    // so start must fail.
    const int closed = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(closed);
    SpawnedProcess::Options options;
    options.workingFolder = closed;
    EXPECT_FALSE(missing.start({"/bin/true"}, options, &error));
}

TEST(SpawnedProcess, DestroyingARunningChildEndsItsGroupWithoutWaiting)
{
    tmtest::ScratchDir dir;
    const std::string pidFile = dir / "pid";
    pid_t grandchild = 0;
    {
        auto process = std::make_unique<SpawnedProcess>();
        ASSERT_TRUE(process->start({"/bin/sh", "-c", QByteArray::fromStdString("sleep 30 & echo $! > '" + pidFile +
                                                                               "'; wait")},
                                  {}));
        tmtest::waitFor([&] {
            grandchild = static_cast<pid_t>(tmtest::pidInFile(pidFile));
            return grandchild > 0;
        }, 5000);
        ASSERT_GT(grandchild, 0);
        QElapsedTimer ending;
        ending.start();
        // Destroying the object must return in under 200 ms, even though the shell is waiting on a
        // 30-second sleep.
        process.reset();
        EXPECT_LT(ending.elapsed(), 200);
    }
    // The sleeping grandchild must also die within two seconds. That shows the whole process group
    // was ended, not only the shell.
    const bool alive = !tmtest::waitFor([&] { return !tmtest::processAlive(grandchild); }, 2000);
    EXPECT_FALSE(alive);
}
