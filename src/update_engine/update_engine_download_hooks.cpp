// Stand-ins for the download side of the window until it is built: a
// download or hand-off asked for is reported as not available.
#include "update_engine/update_engine.h"

void QVUpdateEngineV9::downloadRemoteArchive(const QString &file)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.downloadRemoteArchive ") + file);
    displayError(QStringLiteral("Unable to download new version"),
                 QStringLiteral("Downloading updates is not available in this build."));
}

void QVUpdateEngineV9::performUpdate(const QString &file)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.performUpdate ") + file);
    displayError(QStringLiteral("Unable to launch the update file"),
                 QStringLiteral("Installing updates is not available in this build."));
}
