// bench_whole_reset <item>: one reset of the item as the window runs it, with
// every option on: the real plan through the task runner, kthelper and the
// tools beside this program, and the administrator step when a step lacks
// the rights (as root it runs the commands itself).
// Prints the log and "outcome: complete|cancelled|snag"; exits 0 only when
// the run ended "Reset Complete".
#include "native/native_path.h"
#include "reset_workflow/reset_run.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_whole_reset <item>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);

    resetRun run;
    QObject::connect(&run, &resetRun::logEntry, [](const QString &line) {
        std::printf("%s\n", line.toUtf8().constData());
    });
    int status = 1;
    QObject::connect(&run, &resetRun::ended, [&status](resetRun::outcome result) {
        const char *name = result == resetRun::outcome::complete    ? "complete"
                           : result == resetRun::outcome::cancelled ? "cancelled"
                                                                    : "snag";
        std::printf("outcome: %s\n", name);
        status = result == resetRun::outcome::complete ? 0 : 1;
        QCoreApplication::exit(status);
    });

    resetOptions options;
    options.permissions = options.acls = options.xattrs = options.quarantine = options.owner = options.group = true;
    QString whyNot;
    if (!run.start(native::absolutePath(pcore::BytePath(argv[1])), options, &whyNot)) {
        std::fprintf(stderr, "not started: %s\n", whyNot.toUtf8().constData());
        return 1;
    }
    QCoreApplication::exec();
    return status;
}
