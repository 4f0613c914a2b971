/*
 * Turns failed transfers into sentences for the user. tooManyRedirections tests a finished reply's
 * error code. networkError maps a QNetworkReply error number to one text, with related codes
 * sharing a message and any unlisted code getting a general one. httpStatus does the same for an
 * HTTP status, looking at the redirect's target for 3xx answers.
 */
#include "update_engine/update_errors.h"

#include <QNetworkReply>

namespace UpdateErrors {

bool tooManyRedirections(const QNetworkReply *reply)
{
    return reply->error() == QNetworkReply::TooManyRedirectsError;
}

QString networkError(qint64 number, const QString &raw)
{
    // A negative number is not a QNetworkReply code, so the raw text is returned unchanged.
    if (number < 0)
        return raw;
    // The number is cast back to the enum. A value that names no listed case falls to default and
    // gets the general text below.
    switch (QNetworkReply::NetworkError(number)) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("The server refused the connection.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The server closed the connection before the transfer was complete.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The server could not be found. Please check the network connection.");
    // A timeout and a cancelled operation both get the same text.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The server did not answer in time.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("No secure connection to the server could be made: its certificate is not trusted.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("The network is not available. Please check the network connection.");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("The proxy server could not be used.");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("The server refused access to the file.");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("The file was not found on the server.");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("The server redirected the download too many times.");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("The server redirected the download to an address that is not secure (http).");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("The address cannot be used: only secure web addresses (https) are.");
    case QNetworkReply::UnknownContentError:
        // Matching "ecompress" without its first letter catches both "Decompress" and "decompress"
        // in Qt's raw text. Any other unknown-content error breaks out of the switch to the
        // general text.
        if (raw.contains(QLatin1String("ecompress")))
            return QStringLiteral("The server sent compressed data that could not be unpacked: it is damaged or far "
                                  "larger than it should be. Please try again later.");
        break;
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::InternalServerError:
        return QStringLiteral("The server had a problem answering. Please try again later.");
    default:
        break;
    }
    return QStringLiteral("The transfer failed.");
}

QString httpStatus(int status, const QString &location)
{
    const QString code = QString::number(status);
    if (status >= 300 && status < 400) {
        if (location.startsWith(QLatin1String("http:"), Qt::CaseInsensitive))
            return QStringLiteral("The server redirected the download to an address that is not secure (http).");
        return QStringLiteral("The server redirected the download to an address that cannot be followed.");
    }
    if (status == 401 || status == 403)
        return QStringLiteral("The server refused access to the file (%1).").arg(code);
    if (status == 404 || status == 410)
        return QStringLiteral("The file was not found on the server (%1).").arg(code);
    // For example, 503 gives "The server had a problem answering (503). Please try again later."
    if (status >= 500 && status < 600)
        return QStringLiteral("The server had a problem answering (%1). Please try again later.").arg(code);
    // Any status not named above, such as 418 or 200, ends here with its number.
    return QStringLiteral("The server answered with an unexpected status (%1).").arg(code);
}

} // namespace UpdateErrors
