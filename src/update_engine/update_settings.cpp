/*
 * Resolves the update engine's description address, signing key, fingerprint key and extra trusted
 * certificates, each from an override when one is set and from the build's default otherwise. The
 * address override comes from the environment; the others come through native::testSetting.
 */
#include "update_engine/update_settings.h"

#include "native/system_log.h"
#include "native/test_settings.h"

#include <QFile>
#include <QSslConfiguration>
#include <QtGlobal>

static void initUpdateResources()
{
    // Registers the update_engine resources so the key file can be opened; the macro sits outside
    // any namespace, hence this free helper.
    Q_INIT_RESOURCE(update_engine);
}

namespace UpdateSettings {

namespace {

QString environment(const char *name)
{
    // Trimmed, so a value of only blanks counts as unset.
    return qEnvironmentVariable(name).trimmed();
}

} // namespace

QString defaultDescriptionURL()
{
    return QStringLiteral("https://www.zembrolix.com/tallowmere/tallowmere.qvuf");
}

QString defaultSigningKey()
{
    initUpdateResources();
    QFile file(QStringLiteral(":/update/publisher_key.hex"));
    // An unreadable resource gives an empty key, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed();
}

QByteArray defaultFingerprintKey()
{
    return QByteArrayLiteral("com.zembrolix.tallowmere.update-fingerprint.v9");
}

QString descriptionURL()
{
    const QString set = environment("TALLOWMERE_UPDATE_URL");
    return set.isEmpty() ? defaultDescriptionURL() : set;
}

QString signingKey()
{
    // The setting's bytes are read in the local 8-bit encoding and trimmed; an empty result falls
    // back to the shipped key.
    const QString set = QString::fromLocal8Bit(native::testSetting("TALLOWMERE_UPDATE_KEY")).trimmed();
    return set.isEmpty() ? defaultSigningKey() : set;
}

QByteArray fingerprintKey()
{
    const QByteArray set = native::testSetting("TALLOWMERE_UPDATE_FINGERPRINT_KEY");
    // Unlike the other overrides this one is not trimmed, so the bytes are used exactly as given.
    return set.isEmpty() ? defaultFingerprintKey() : set;
}

QList<QSslCertificate> additionalCaCertificates()
{
    const QString path = QString::fromLocal8Bit(native::testSetting("TALLOWMERE_UPDATE_CA")).trimmed();
    if (path.isEmpty())
        return {};
    QFile file(path);
    QList<QSslCertificate> certificates;
    if (file.open(QIODevice::ReadOnly))
        certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    // A readable file with no PEM certificate also ends here, so both cases log the path and
    // return an empty list.
    if (certificates.isEmpty())
        native::systemLog(QStringLiteral("UpdateSettings.additionalCaCertificates no certificate "
                                         "could be read from \"%1\".")
                              .arg(path));
    return certificates;
}

QList<QSslCertificate> systemAnd(const QList<QSslCertificate> &additional)
{
    // A function-local static: read on the first call and reused on every later one.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // The given certificates are appended after the system's without removing duplicates.
    return system + additional;
}

} // namespace UpdateSettings
