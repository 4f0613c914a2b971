// A mail to the publisher, handed to the user's mail program as a mailto:
// address: the caller's subject with a short tag, the caller's text and the
// three system lines. Nothing is sent by the program itself.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace TAV2020 {

// Encoded bodies longer than this are shortened (see capMailBody).
constexpr int kMailBodyLimit = 32 * 1024;

// Opens the mail: "mailto:<address>?subject=<subject line>&body=<body>",
// subject and body each percent-encoded as one URL component. The subject
// line is the subject with every "<appName>" replaced by the application's
// name, then " [<tag>]"; the body is the text, LF, LF and the application,
// operating-system and hardware lines, each followed by LF. A failure to
// open is logged; nothing is shown.
void createEmailToVendor(const QString &subject, const QString &body, const QString &address);

// The mailto: address createEmailToVendor opens, for the given tick count.
QString vendorMailURL(const QString &subject, const QString &body, const QString &address,
                      std::int64_t ticks);

// The character codes, in hexadecimal, of the first four decimal digits of
// the tick count: 1234567 gives "31323334"; fewer digits give a shorter tag.
QString mailTag(std::int64_t ticks);

// The body as it goes into the mail: unchanged when its encoded form fits
// the limit; otherwise its first lines, a line "[truncated]" and its last
// lines, as many as fit. The trailing system lines (the last four lines:
// the empty line and the three report lines) are always kept.
QString capMailBody(const QString &body, int limit = kMailBodyLimit);

// Ticks (1/60 s) since the program started.
std::int64_t processTicks();

// Replaces what opens the address (tests); nullptr restores the desktop's
// mail handler. The opener returns whether the address was taken.
void setMailOpener(std::function<bool(const QString &url)> opener);
// Replaces the tick count used for the tag (tests); nullptr restores it.
void setMailTickSource(std::function<std::int64_t()> ticks);

} // namespace TAV2020
