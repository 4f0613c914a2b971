/*
 * Builds the plain-text item report section by section: the short path, the permission table, the
 * ACL, the size, the quarantine properties and the extended attributes. Each helper makes its own
 * lstat or attribute read on the byte path, so the sections reflect the item at slightly different
 * moments. The permission rows and the quarantine dictionary go through
 * reportFormat::tabFormatText to be aligned. One autorelease pool spans the whole build.
 */
#include "inspection/item_report.h"
#include "native/native_path.h"

#include "inspection/item_checks.h"
#include "inspection/item_facts.h"
#include "inspection/report_format.h"
#include "native/autorelease_pool.h"
#include "utilities/file_info.h"
#include "utilities/file_names.h"
#include "utilities/formatting.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>

namespace {

// Gives three tab-separated cells, " READ", " WRITE" and " EXECUTE", for the bits that are set,
// and a single blank for each bit that is not. tabFormatText then pads each column to its widest
// cell.
QString rightsCells(mode_t mode, mode_t read, mode_t write, mode_t execute)
{
    const auto cell = [mode](mode_t bit, const char *word) {
        return (mode & bit) ? u' ' + QString::fromLatin1(word) : QStringLiteral(" ");
    };
    return cell(read, "READ") + u'\t' + cell(write, "WRITE") + u'\t' + cell(execute, "EXECUTE");
}

// The aligned permission table, or none when the item cannot be examined.
std::optional<QString> permissionTable(const pcore::BytePath &path)
{
    struct stat st;
    // lstat describes a symbolic link itself, not its target.
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    const mode_t mode = st.st_mode;
    const QString owner = inspection::userName(st.st_uid);
    const QString group = inspection::groupName(st.st_gid);
    // Ownership is decided by comparing names, so when an id has no name its number is compared
    // instead. "(me)" marks Other only when the user is neither the owner nor in the group.
    const bool isOwner = inspection::currentUserName() == owner;
    const bool inGroup = inspection::currentUserGroupNames().contains(group);
    const QString me = QStringLiteral(" (me)");

    QStringList rows;
    // The three trailing tabs give this row five cells, as the rights rows have. tabFormatText
    // takes the column count from the first line, so fewer cells here would leave the rights
    // columns unaligned.
    rows << QStringLiteral("Permissions \t ") + QString::number(mode & 07777, 8) + QStringLiteral("\t\t\t");
    rows << QStringLiteral("Owner \t ") + owner + (isOwner ? me : QString()) + u'\t'
                + rightsCells(mode, S_IRUSR, S_IWUSR, S_IXUSR);
    rows << QStringLiteral("Group \t ") + group + (inGroup ? me : QString()) + u'\t'
                + rightsCells(mode, S_IRGRP, S_IWGRP, S_IXGRP);
    rows << QStringLiteral("Other \t") + (!isOwner && !inGroup ? me : QString()) + u'\t'
                + rightsCells(mode, S_IROTH, S_IWOTH, S_IXOTH);
    // None and an empty list both leave out the row. Each reason becomes its own cell after
    // "Immutable".
    const std::optional<QStringList> reasons = itemChecks::immutableInfo(path);
    if (reasons && !reasons->isEmpty()) {
        QStringList cells{QStringLiteral("Immutable")};
        for (const QString &reason : *reasons)
            cells << u' ' + reason;
        rows << cells.join(u'\t');
    }
    return reportFormat::tabFormatText(rows.join(u'\n'), QStringLiteral("  "), false);
}

// Three outcomes: the ACL text, a read failure with its message, or "No ACLs", which covers both
// no extended entries and no ACL support. Only the first line of a multi-line ACL gets the
// two-blank indent.
QString aclLine(const pcore::BytePath &path)
{
    QString error;
    const std::optional<QString> acl = inspection::extendedAcl(path, &error);
    if (acl)
        return QStringLiteral("  ") + *acl;
    if (!error.isEmpty())
        return QStringLiteral("  FileSecurity\t Failed: ") + error;
    return QStringLiteral("  FileSecurity\t No ACLs");
}

// Bytes of the item's own data, 0 for a folder. Unlike totalFileSize a failed
// read is not logged: the size line already says when nothing is known.
std::uint64_t contentSize(const pcore::BytePath &path)
{
    struct stat st;
    // For a symbolic link, st_size is the length of the path it holds.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

QString sizeLine(const pcore::BytePath &path)
{
    const std::uint64_t total = TAV2020::totalFileSize(path);
    const std::uint64_t content = contentSize(path);
    const QString format = QStringLiteral(".00");
    // The breakdown appears only when the content is non-zero and differs from the total. For
    // example, a total of 5000 and content of 4096 shows an other part of 904. A folder has
    // content 0, so it shows the total alone, and a zero total shows the Unknown line.
    if (total != content && content != 0)
        return QStringLiteral("  Total: ") + TAV2020::formatBytes(total, format) + QStringLiteral(" ( content ")
               + TAV2020::formatBytes(content, format) + QStringLiteral(", other ")
               + TAV2020::formatBytes(total - content, format) + QStringLiteral(" )");
    if (total != 0)
        return QStringLiteral("  Total: ") + TAV2020::formatBytes(total, format);
    return QStringLiteral("  Total: Unknown - System returns Zero KB");
}

// The quarantine facts under the system's key names, the empty ones left out.
reportFormat::Dictionary quarantineEntries(const inspection::QuarantineFacts &facts)
{
    // The time stamp is always listed; the agent and the event identifier only when they are
    // non-empty.
    reportFormat::Dictionary entries;
    if (!facts.agentName.isEmpty())
        entries.append({QStringLiteral("LSQuarantineAgentName"), facts.agentName});
    entries.append({QStringLiteral("LSQuarantineTimeStamp"), facts.timeStamp});
    if (!facts.eventIdentifier.isEmpty())
        entries.append({QStringLiteral("LSQuarantineEventIdentifier"), facts.eventIdentifier});
    return entries;
}

} // namespace

// Sections are separated by an empty line. When the quarantine attribute is absent or cannot be
// parsed, its heading stands alone.
QString itemReport::collectInfo(const pcore::BytePath &bytes)
{
    native::AutoreleasePool pool;
    QStringList report;
    report << native::displayPath(TAV2020::shortpath(native::pathFromBytes(bytes))) + u'\n';
    report << QStringLiteral(" -- File Permissions -- ");
    report << permissionTable(bytes).value_or(QStringLiteral("Unable to get the file permissions"));

    report << QString() << QStringLiteral(" -- Access Control List (ACL) -- ") << aclLine(bytes);
    report << QString() << QStringLiteral(" -- File Size -- ") << sizeLine(bytes);

    report << QString() << QStringLiteral(" -- Quarantine -- ");
    if (const auto quarantine = inspection::quarantineProperties(bytes))
        report << reportFormat::tabFormatText(reportFormat::displayDictionaryCompact(quarantineEntries(*quarantine),
                                                                                     QString()),
                                              QStringLiteral("  "), false);

    report << QString() << QStringLiteral(" -- Extended Attributes -- ");
    // Trimming leaves only the heading when the item has no user attributes.
    report << inspection::extendedAttributesListing(bytes, kDumpLimit).trimmed();
    return report.join(u'\n');
}
