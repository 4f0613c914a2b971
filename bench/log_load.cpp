// bench_log_load [COUNT] [HELPERS]: the main window under a run that logs a
// line for each of COUNT (10,000) files with long hostile names (line feeds,
// direction overrides, HTML, blanks), each kept private for the key it
// holds, with the log window open. Offscreen; prints the run's wall time,
// the peak memory of the process, the longest stall of the event loop, and
// the time from Cancel to the cancelled state in a second run stopped once
// kthelper runs. HELPERS is the folder of kthelper and the tools (by
// default the build folder above this program's).
#include "inspection/text_window.h"
#include "reset_workflow/main_window.h"
#include "reset_workflow/reset_run.h"
#include "reset_workflow/window_state.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string makeTree(int count)
{
    char pattern[] = "/tmp/tm-log-load-XXXXXX";
    const char *made = ::mkdtemp(pattern);
    if (!made) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const std::string tree = std::string(made) + "/tree";
    ::mkdir(tree.c_str(), 0755);
    const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"
                            "-----END OPENSSH PRIVATE KEY-----\n";
    // Long names of the kinds a writer of the tree could choose.
    const std::string parts[] = {"Kept private: /home/x/.ssh/id_ed25519 (600)\n", "\xE2\x80\xAE" "fdp.exe",
                                 "<b>report</b>&#x202E;<!--", "\xC2\xA0\xE3\x80\x80\xE2\xA0\x80", "\\\"\x1b[2J"};
    for (int i = 0; i < count; ++i) {
        std::string name = std::to_string(i) + "-";
        while (name.size() < 200)
            name += parts[(i + name.size()) % 5];
        const std::string path = tree + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            continue;
        if (::write(fd, key.data(), key.size()) < 0)
            std::perror("write");
        ::close(fd);
    }
    return tree;
}

QPushButton *button(const mainWindow &w, const char *name)
{
    QPushButton *found = w.findChild<QPushButton *>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "no button %s\n", name);
        std::exit(2);
    }
    return found;
}

bool ended(const mainWindow &w)
{
    const windowState s = w.state();
    return s == windowState::resetComplete || s == windowState::hitSnag || s == windowState::resetCancelled;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const QString helpers = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QFileInfo(QCoreApplication::applicationDirPath() + "/..").canonicalFilePath();
    const std::string tree = makeTree(count);

    // The longest time the event loop did not answer, from a 10 ms timer.
    QElapsedTimer beat;
    qint64 longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, beat.restart() - 10);
    });

    for (const bool cancel : {false, true}) {
        mainWindow w;
        w.run().setHelperFolder(helpers);
        w.show();
        w.setFile(pcore::BytePath(tree));
        button(w, "viewLog")->click();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        beat.start();
        longestStall = 0;
        ticker.start(10);
        button(w, "resetButton")->click();
        qint64 cancelDelay = -1;
        if (cancel) {
            // Cancel once kthelper runs, answered without a question.
            w.setCancelPrompt([](const QString &) { return false; });
            QElapsedTimer pressed;
            const auto helperRuns = [&w] {
                return !w.windowLog().filter(QStringLiteral("* Digging into the contents")).isEmpty();
            };
            while (!ended(w) && !helperRuns())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pressed.start();
            QTimer::singleShot(0, &w, [&w] { button(w, "resetButton")->click(); });
            while (!ended(w))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            cancelDelay = pressed.elapsed();
        } else {
            while (!ended(w))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ticker.stop();
        const qint64 wall = clock.elapsed();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("%s: %d files, wall %.2f s, log entries %lld, longest stall %lld ms, peak memory %.1f MB",
                    cancel ? "cancelled run" : "whole run", count, double(wall) / 1000,
                    static_cast<long long>(w.windowLog().size()), static_cast<long long>(longestStall),
                    double(usage.ru_maxrss) / 1024);
        if (cancel)
            std::printf(", Cancel took %lld ms (state %s)", static_cast<long long>(cancelDelay),
                        w.state() == windowState::resetCancelled ? "Cancelled" : "other");
        std::printf("\n");
        if (textWindow *log = w.myLogWindow())
            log->close();
    }
    const std::string top = tree.substr(0, tree.rfind('/'));
    return std::system(("rm -rf '" + top + "'").c_str()) == 0 ? 0 : 1;
}
