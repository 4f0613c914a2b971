// The mail to the publisher: its mailto: address decodes back to the exact
// subject and body, its tag, and the cap on the body's size.
#include "app_shell/app_info.h"
#include "app_shell/system_report.h"
#include "app_shell/vendor_mail.h"
#include "app_shell/fixed_system_lines.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace TAV2020;

namespace {

// The text FixedSystemLines makes the mail code append to every body; each expected body below
// ends with it.
const QString kLines = QStringLiteral("\n\n\nDebian GNU/Linux 12, 5 min, x86_64, English\n @ , , \n");

struct Decoded {
    QString address, subject, body;
};

// Splits a mailto: address at its own delimiters, then decodes each part.
Decoded decode(const QString &url)
{
    Decoded d;
    EXPECT_TRUE(url.startsWith("mailto:"));
    const qsizetype q = url.indexOf('?');
    // Seven is the length of "mailto:", and the address runs to the first '?', so an unencoded '?'
    // in a component would move this cut; the first test counts them.
    d.address = url.mid(7, q - 7);
    const QStringList fields = url.mid(q + 1).split('&');
    // Only the subject and body fields are expected, so an unencoded '&' in either would make a
    // third one.
    EXPECT_EQ(fields.size(), 2) << url.toStdString();
    for (const QString &field : fields) {
        // section('=', 1) takes the text after the first '=', and percent-decoding reads the bytes
        // back as UTF-8, which restores the non-ASCII letters.
        const QString value = QUrl::fromPercentEncoding(field.section('=', 1).toLatin1());
        if (field.startsWith("subject="))
            d.subject = value;
        else if (field.startsWith("body="))
            d.body = value;
    }
    return d;
}

} // namespace

TEST(VendorMail, AddressDecodesToTheExactSubjectAndBody)
{
    tmtest::FixedSystemLines lines;
    // The body holds what a mailto: query could misread: '&', '?', '#', '%', line breaks, a tab
    // and non-ASCII letters.
    const QString body = "Line one & two\n?x=1 #hash 100% ünïcode\r\n\ttabbed";
    const QString url = vendorMailURL("<appName> Feedback", body, "support@zembrolix.com", 1234567);
    // Nothing inside the components can end them early.
    EXPECT_EQ(url.count('&'), 1);
    EXPECT_EQ(url.count('?'), 1);
    EXPECT_FALSE(url.contains(' '));
    EXPECT_FALSE(url.contains('\n'));
    const Decoded d = decode(url);
    EXPECT_EQ(d.address, "support@zembrolix.com");
    // The placeholder becomes the localized app name, and the tag of tick 1234567 follows in
    // brackets.
    EXPECT_EQ(d.subject, infoLocalizedAppName() + " Feedback [31323334]");
    EXPECT_EQ(d.body, body + kLines);
}

TEST(VendorMail, TagIsTheCodesOfTheFirstFourDigits)
{
    // Each digit that is kept adds its character code in hex. 1234567 keeps "1234", which gives 31
    // 32 33 34. 905 has only three digits, so its tag has six characters, and 0 gives "30".
    EXPECT_EQ(mailTag(1234567), "31323334");
    EXPECT_EQ(mailTag(9050), "39303530");
    EXPECT_EQ(mailTag(905), "393035");
    EXPECT_EQ(mailTag(0), "30");
    // Mails close in time share the tag.
    EXPECT_EQ(mailTag(123400), mailTag(123499));
}

TEST(VendorMail, ASubjectWithoutPlaceholderIsKept)
{
    tmtest::FixedSystemLines lines;
    EXPECT_EQ(decode(vendorMailURL("Hello", "", "a@b.c", 77)).subject, "Hello [3737]");
    EXPECT_EQ(decode(vendorMailURL("Hello", "", "a@b.c", 77)).body, kLines);
}

TEST(VendorMail, LongBodiesAreCutToTheLimitKeepingHeadAndTail)
{
    tmtest::FixedSystemLines lines;
    QStringList log{"errorID: 0123456789abcdef0123456789abcdef", "native::NilObjectException: 0"};
    for (int i = 0; i < 5000; ++i)
        log << QString("line %1 of the run log with some words").arg(i);
    // This is about 200,000 characters of log with the two head lines first, so the middle must be
    // cut.
    const QString url = vendorMailURL("<appName> Error Report", log.join('\n'), "a@b.c", 1);
    const qsizetype bodyStart = url.indexOf("&body=") + 6;
    // The limit counts the encoded body as it stands in the URL, and the cut may fall at most 200
    // characters short of it.
    EXPECT_LE(url.size() - bodyStart, kMailBodyLimit);
    EXPECT_GT(url.size() - bodyStart, kMailBodyLimit - 200);
    const QString body = decode(url).body;
    EXPECT_TRUE(body.startsWith(log[0] + "\n" + log[1] + "\n")) << body.left(200).toStdString();
    EXPECT_TRUE(body.contains("\n[truncated]\n"));
    EXPECT_TRUE(body.endsWith(log.last() + kLines)) << body.right(200).toStdString();

    // A body within the limit is left alone.
    const QString small = "a\nb\n\nA\nO\nH\n";
    EXPECT_EQ(capMailBody(small), small);
    // An oversized single line: the marker and the system lines remain.
    const QString huge = QString(kMailBodyLimit, 'x') + "\n\nA\nO\nH\n";
    // No line of the body fits, so the marker takes its place, and the system lines after it stay.
    EXPECT_EQ(capMailBody(huge), "[truncated]\n\nA\nO\nH\n");
}

TEST(VendorMail, CreateEmailHandsTheAddressToTheOpener)
{
    tmtest::FixedSystemLines lines;
    QStringList opened;
    setMailOpener([&](const QString &url) {
        opened << url;
        return true;
    });
    // A fixed tick makes the tag known, so the expected URL can be built with the same 4321.
    setMailTickSource([] { return std::int64_t(4321); });
    createEmailToVendor("<appName> Feedback", "log", "support@zembrolix.com");
    // The hooks are reset before the assertions. A failed ASSERT returns early, and the opener
    // would then still refer to the destroyed list.
    setMailOpener(nullptr);
    setMailTickSource(nullptr);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], vendorMailURL("<appName> Feedback", "log", "support@zembrolix.com", 4321));
    EXPECT_EQ(decode(opened[0]).body, "log" + kLines);
}
