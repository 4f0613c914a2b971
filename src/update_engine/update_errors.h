// What the update window says about a failed transfer: a sentence a user
// can read in place of an error number and the network library's own text
// (which go to the log).
#pragma once

#include <QString>

class QNetworkReply;

namespace UpdateErrors {

// The reply ended because the server redirected it too many times.
bool tooManyRedirections(const QNetworkReply *reply);

// The sentence for a failed request: its network error number (QNetworkReply)
// and raw message. A negative number is the program's own failure, whose
// message already says it in words.
QString networkError(qint64 number, const QString &raw);

// The sentence for a final HTTP status other than 200; location is the
// "Location" header of a redirection that was not followed (may be empty).
QString httpStatus(int status, const QString &location = {});

} // namespace UpdateErrors
