// The administrator step through an administrator "do shell script" (the
// request's script), run in
// the background so that the window stays responsive while the system asks
// for authentication.
#pragma once

#include "reset_workflow/admin_runner.h"
#include "services/admin_retry.h"

#include <QObject>

#include <memory>

class appleScriptAdminRunner : public QObject, public adminRunner {
    Q_OBJECT
public:
    explicit appleScriptAdminRunner(QObject *parent = nullptr);
    ~appleScriptAdminRunner() override;

    void start(const adminRequest &request, doneHandler done) override;
    void cancel() override;
    QByteArray errorOutput() const override;

private:
    void finished();

    std::unique_ptr<AdminCommandRun> m_run;
    doneHandler m_done;
};
