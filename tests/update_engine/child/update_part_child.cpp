// A child program of the update tests: downloads an address into a part
// file with the update engine's transfer and says "receiving" once bytes
// have come, then waits to be ended. Arguments: the address, the
// destination, and a PEM file of the CA to trust.
#include "update_engine/update_download.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    QFile ca(QString::fromLocal8Bit(argv[3]));
    if (!ca.open(QIODevice::ReadOnly))
        return 2;
    UpdateDownload download;
    download.setAdditionalCaCertificates(QSslCertificate::fromData(ca.readAll()));
    bool said = false;
    QObject::connect(&download, &UpdateDownload::progressed, [&said](qint64 received, qint64) {
        if (said || received <= 0)
            return;
        said = true;
        std::puts("receiving");
        std::fflush(stdout);
    });
    QObject::connect(&download, &UpdateDownload::failed, [] { QCoreApplication::exit(3); });
    QObject::connect(&download, &UpdateDownload::fileReceived, [] { QCoreApplication::exit(4); });
    QString error;
    if (!download.start(QString::fromLocal8Bit(argv[1]), pcore::BytePath(argv[2]), error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    return app.exec();
}
