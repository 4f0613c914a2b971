/*
 * Reads the facts about one item that the report and the summary show: account names from the user
 * and group databases, the current user's group set, the POSIX ACL as text, the quarantine
 * attribute split into its fields, and a hex listing of the user extended attributes. Each QString
 * overload turns the path into a byte path and hands it to the BytePath overload, which makes the
 * system calls. The helpers in the anonymous namespace format errno values, free acl_t handles on
 * every return, and lay out the hex dump.
 */
#include "inspection/item_facts.h"
#include "native/native_path.h"

#include "platform_core/extended_attributes.h"
#include "platform_core/escaped_text.h"

#include <QFile>
#include <QStringList>

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace inspection {

namespace {

// Gives the C library's message for an errno value, decoded from the local 8-bit encoding.
QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// One acl_t, freed on the way out.
struct AclHolder {
    acl_t acl = nullptr;
    // Frees only a handle that was set, so a failed acl_get_file leaves nothing to release.
    ~AclHolder()
    {
        if (acl)
            ::acl_free(acl);
    }
};

// With a prefix, acl_to_any_text puts it before every entry and ends each entry with a newline;
// without one, the acl_to_text form is used. The trailing newlines are chopped so that a caller
// joining two texts with '\n' gets no blank line. A failed conversion gives an empty string.
QString aclText(acl_t acl, const char *prefix)
{
    char *text = prefix ? ::acl_to_any_text(acl, prefix, '\n', 0) : ::acl_to_text(acl, nullptr);
    if (!text)
        return {};
    QString result = QString::fromUtf8(text);
    ::acl_free(text);
    while (result.endsWith(u'\n'))
        result.chop(1);
    return result;
}

QString offsetText(qsizetype offset)
{
    // An offset as eight upper-case hex digits, for example 4096 gives "00001000".
    return QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper();
}

// Each row holds an offset, up to 16 bytes as blank-separated hex pairs padded to 48 columns (16 ×
// 3), then the printable characters between bars. A last row gives the offset where the dump
// stops. With 20 bytes and a limit of 16 there is one full row, then "00000010", then "... 20
// bytes in all". An empty value gives only "00000000".
QStringList hexDump(const QByteArray &bytes, qsizetype limit)
{
    QStringList lines;
    const qsizetype shown = std::min(bytes.size(), limit);
    for (qsizetype offset = 0; offset < shown; offset += 16) {
        QString hex, printable;
        for (qsizetype i = offset; i < std::min(offset + 16, shown); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (!hex.isEmpty())
                hex += u' ';
            hex += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
            // Only ASCII 0x20 to 0x7e is shown as itself; every other byte, including all bytes
            // from 0x80 up, becomes a dot.
            printable += (byte >= 0x20 && byte < 0x7f) ? QChar(byte) : QChar(u'.');
        }
        lines << offsetText(offset) + QStringLiteral("  ") + hex.leftJustified(48) + QStringLiteral(" |")
                     + printable + u'|';
    }
    lines << offsetText(shown);
    if (shown < bytes.size())
        lines << QStringLiteral("... %1 bytes in all").arg(bytes.size());
    return lines;
}

} // namespace

QString userName(uid_t uid)
{
    const struct passwd *pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const struct group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

QString currentUserName()
{
    return userName(::geteuid());
}

// When the effective user has no password entry, the set holds only the name of the effective
// group.
QSet<QString> currentUserGroupNames()
{
    QSet<QString> names;
    const struct passwd *pw = ::getpwuid(::geteuid());
    if (!pw) {
        names.insert(groupName(::getegid()));
        return names;
    }
    const QByteArray user(pw->pw_name);
    const gid_t primary = pw->pw_gid;
    // The list starts with 32 slots. When getgrouplist needs more, it returns -1 and sets count to
    // the number it needs, so the vector grows to that number plus 32 and the call is retried. On
    // success, count holds how many ids were stored.
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(user.constData(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count) + 32);
        count = static_cast<int>(groups.size());
    }
    for (int i = 0; i < count; ++i)
        names.insert(groupName(groups[static_cast<size_t>(i)]));
    return names;
}

std::optional<QString> extendedAcl(const QString &path, QString *error)
{
    return extendedAcl(native::bytePath(path), error);
}

std::optional<QString> extendedAcl(const pcore::BytePath &path, QString *error)
{
    const char *native = path.c_str();
    // Returns 1 when the item has entries beyond its mode bits, 0 when it has none, and -1 on
    // error. A file system without ACL support answers none and sets no error.
    const int extended = ::acl_extended_file_nofollow(native);
    if (extended < 0) {
        if (errno == EOPNOTSUPP || errno == ENOTSUP)
            return std::nullopt;
        if (error)
            *error = errorText(errno);
        return std::nullopt;
    }
    if (extended == 0)
        return std::nullopt;

    AclHolder access;
    access.acl = ::acl_get_file(native, ACL_TYPE_ACCESS);
    if (!access.acl) {
        if (error)
            *error = errorText(errno);
        return std::nullopt;
    }
    QString text = aclText(access.acl, nullptr);

    struct stat st;
    // Default entries exist only on folders, so they are read only after lstat confirms a
    // directory. A failed lstat, a failed read or an empty default ACL adds nothing, and the
    // access ACL is still returned.
    if (::lstat(native, &st) == 0 && S_ISDIR(st.st_mode)) {
        AclHolder defaults;
        defaults.acl = ::acl_get_file(native, ACL_TYPE_DEFAULT);
        if (defaults.acl && ::acl_entries(defaults.acl) > 0)
            text += u'\n' + aclText(defaults.acl, "default:");
    }
    return text;
}

std::optional<QuarantineFacts> quarantineProperties(const QString &path)
{
    return quarantineProperties(native::bytePath(path));
}

std::optional<QuarantineFacts> quarantineProperties(const pcore::BytePath &path)
{
    std::string value;
    // Any non-zero result, an absent attribute included, gives none.
    if (pcore::xattr::readValue(path, false, pcore::xattr::storedName("com.apple.quarantine"), value) != 0)
        return std::nullopt;
    return quarantineFacts(value);
}

// For a value such as "0083;65a1b2c3;Agent;ID" the flags are parsed only to check them, and their
// value is dropped. A missing third or fourth field becomes an empty string through value().
std::optional<QuarantineFacts> quarantineFacts(std::string_view value)
{
    // flags;seconds since 1970 in hex;agent;event identifier
    const QList<QByteArray> fields = QByteArray(value.data(), qsizetype(value.size())).split(';');
    bool flagsOk = false, timeOk = false;
    fields.value(0).toUInt(&flagsOk, 16);
    const qulonglong seconds = fields.value(1).toULongLong(&timeOk, 16);
    // A time that no millisecond count holds is no time.
    if (fields.size() < 2 || !flagsOk || !timeOk || seconds > qulonglong(std::numeric_limits<qint64>::max() / 1000))
        return std::nullopt;
    // The texts are anyone's: escaped as names are.
    const auto shown = [](const QByteArray &field) {
        return QString::fromStdString(pcore::escapedText(std::string_view(field.constData(), size_t(field.size()))));
    };
    return QuarantineFacts{shown(fields.value(2)), QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000),
                           shown(fields.value(3))};
}

QString extendedAttributesListing(const QString &path, qsizetype limit)
{
    return extendedAttributesListing(native::bytePath(path), limit);
}

QString extendedAttributesListing(const pcore::BytePath &path, qsizetype limit)
{
    QStringList lines;
    std::vector<std::string> names;
    // A failed listing leaves names empty, which gives an empty listing.
    pcore::xattr::listNames(path, false, names);
    for (const std::string &stored : names) {
        // Only the user's own attributes: ACLs and security labels are not data of the item.
        if (!pcore::xattr::isUserName(stored))
            continue;
        // A name, escaped as every text shows one: it cannot hide or pass for another.
        lines << QString::fromStdString(pcore::escapedText(pcore::xattr::shownName(stored))) + u':';
        std::string value;
        const int error = pcore::xattr::readValue(path, false, stored, value);
        // ENODATA, for an attribute removed between listing and reading, dumps the empty value as
        // a lone offset row. Any other error is shown in place of the dump.
        if (error != 0 && error != ENODATA)
            lines << errorText(error);
        else
            lines << hexDump(QByteArray::fromStdString(value), limit);
    }
    return lines.join(u'\n');
}

} // namespace inspection
