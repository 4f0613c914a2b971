// The administrator step through the fixed retry program (adminretry) that
// the package's polkit action names: the authentication dialog then shows
// that action's message, which says that Tallowmere asks and why, in place of
// a request to run a shell as administrator.
#pragma once

#include "reset_workflow/admin_runner.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace native {
class ShellScriptProcess;
}

class policyAdminRunner : public QObject, public adminRunner {
public:
    explicit policyAdminRunner(QObject *parent = nullptr);
    ~policyAdminRunner() override;

    // Runs the request's program with administrator rights (its arguments
    // say everything it does; the polkit action asks the question).
    void start(const adminRequest &request, doneHandler done) override;
    void cancel() override;
    QByteArray errorOutput() const override;

    // The installed retry program when the polkit action at `policyFile`
    // names the one in `helperFolder`, else empty.
    static QString installedProgram(const QString &helperFolder,
                                    const QString &policyFile = QString::fromLatin1(kPolicyFile));
    // The item's path as one argument of the program, as the dialog shows
    // it: in double quotes, escaped as every line escapes a name, so that a
    // path holding blanks or " -- " reads as one argument
    // (platform_core/retry_arguments.h).
    static QString pathArgument(const QByteArray &path);

    static constexpr const char *kPolicyFile = "/usr/share/polkit-1/actions/com.zembrolix.tallowmere.policy";
    static constexpr const char *kProgramName = "adminretry";

private:
    void finished();

    std::unique_ptr<native::ShellScriptProcess> m_process;
    doneHandler m_done;
};
