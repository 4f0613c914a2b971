// The reset plan: which commands each choice of options gives, in which
// stages and order, and their argument vectors.
#include "reset_workflow/reset_plan.h"

#include "common/fixture.h"
#include "native/native_path.h"

#include <gtest/gtest.h>

#include <QDir>

using strings = std::vector<std::string>;

namespace {

// The item path has quotes, a blank and a raw high byte, and the helper folder has a blank, so
// each path must travel as one whole argument.
planContext context()
{
    planContext c;
    c.itemPath = pcore::BytePath("./My 'Stuff' \xff");
    c.uid = 1234;
    c.gid = 567;
    c.helperFolder = "/opt/tm tools";
    return c;
}

// "tag:ID" for every task of the plan, in order.
strings layout(const std::vector<std::unique_ptr<taskGroup>> &plan)
{
    strings out;
    for (const auto &group : plan)
        for (const auto &item : group->items)
            out.push_back(std::to_string(group->tag) + ":" + item->ID.toStdString());
    return out;
}

// This returns the first task with that ID in any stage, or null when the plan has none.
const taskItem *find(const std::vector<std::unique_ptr<taskGroup>> &plan, const QString &id)
{
    for (const auto &group : plan)
        for (const auto &item : group->items)
            if (item->ID == id)
                return item.get();
    return nullptr;
}

// Each of the six low bits maps to one option; for example, 9 (1 + 8) gives permissions and
// quarantine.
resetOptions fromBits(int bits)
{
    resetOptions o;
    o.permissions = bits & 1;
    o.acls = bits & 2;
    o.xattrs = bits & 4;
    o.quarantine = bits & 8;
    o.owner = bits & 16;
    o.group = bits & 32;
    return o;
}

} // namespace

TEST(ResetPlanLayout, NotableChoices)
{
    struct Case {
        const char *name;
        resetOptions options;
        strings expected;
        QStringList helperCommand;  // empty when kthelper is not planned
    };
    // The aggregate order is permissions, acls, xattrs, quarantine, owner, group, matching
    // fromBits.
    resetOptions all{true, true, true, true, true, true};
    resetOptions none{};
    resetOptions ownerOnly{};
    ownerOnly.owner = true;
    resetOptions xattrsAndQuarantine{};
    xattrsAndQuarantine.xattrs = xattrsAndQuarantine.quarantine = true;
    resetOptions permissionsOnly{};
    permissionsOnly.permissions = true;
    resetOptions quarantineAndGroup{};
    quarantineAndGroup.quarantine = quarantineAndGroup.group = true;

    // Helper flags add up by option: permissions gives 4 and extended attributes 16, so all six
    // give 20, and quarantine adds nothing. A separate Quarantine step appears only when extended
    // attributes are not chosen.
    const std::vector<Case> cases = {
        {"all six", all, {"1:owner", "1:acls", "1:locks", "2:directoryWalker", "3:group", "3:touch"},
         {"/opt/tm tools/kthelper", "20"}},
        {"none", none, {"1:locks", "3:touch"}, {}},
        {"owner only", ownerOnly, {"1:owner", "1:locks", "3:touch"}, {}},
        {"attributes with quarantine", xattrsAndQuarantine, {"1:locks", "2:directoryWalker", "3:touch"},
         {"/opt/tm tools/kthelper", "16"}},
        {"permissions only", permissionsOnly, {"1:locks", "2:directoryWalker", "3:touch"},
         {"/opt/tm tools/kthelper", "4"}},
        {"quarantine and group", quarantineAndGroup, {"1:locks", "3:Quarantine", "3:group", "3:touch"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = buildResetPlan(c.options, context());
        EXPECT_EQ(layout(plan), c.expected);
        // When no helper command is expected, the plan must have no directoryWalker task at all.
        const taskItem *walker = find(plan, "directoryWalker");
        if (!c.helperCommand.isEmpty()) {
            ASSERT_NE(walker, nullptr);
            EXPECT_EQ(walker->command, c.helperCommand);
        } else {
            EXPECT_EQ(walker, nullptr);
        }
    }
}

TEST(ResetPlanLayout, EveryCombinationFollowsTheRules)
{
    // The loop covers all 64 combinations of the six options.
    for (int bits = 0; bits < 64; ++bits) {
        SCOPED_TRACE(bits);
        const resetOptions o = fromBits(bits);
        auto plan = buildResetPlan(o, context());

        strings tags;
        for (const auto &group : plan) {
            tags.push_back(std::to_string(group->tag));
            // No stage is ever empty, because locks always fills stage 1 and touch always fills
            // stage 3.
            EXPECT_FALSE(group->items.empty());
        }
        // The helper, and with it stage 2, is planned only for permissions or extended attributes.
        const bool helper = o.permissions || o.xattrs;
        EXPECT_EQ(tags, (helper ? strings{"1", "2", "3"} : strings{"1", "3"}));

        strings ids;
        for (const std::string &entry : layout(plan))
            ids.push_back(entry.substr(2));
        strings expected;
        if (o.owner) expected.push_back("owner");
        if (o.acls) expected.push_back("acls");
        expected.push_back("locks");
        if (helper) expected.push_back("directoryWalker");
        // The Quarantine step is left out whenever extended attributes are chosen.
        if (o.quarantine && !o.xattrs) expected.push_back("Quarantine");
        if (o.group) expected.push_back("group");
        expected.push_back("touch");
        EXPECT_EQ(ids, expected);

        // Every task works on the context's item path.
        for (const auto &group : plan)
            for (const auto &item : group->items)
                EXPECT_EQ(item->filepath, context().itemPath);
    }
}

TEST(ResetPlanCommands, ArgumentsAndNumericOwnerAndGroup)
{
    // Extended attributes are left out, so the helper gets flag 4 and quarantine gets its own
    // step.
    auto plan = buildResetPlan(resetOptions{true, true, false, true, true, true}, context());
    struct Row {
        const char *id;
        QStringList command;
        const char *logMessage;
    };
    // Owner and group are given as numbers, uid 1234 and gid 567 from the context. Every
    // helper-folder tool also gets -u 1234, and each vector ends at or after "--" without the item
    // path.
    const std::vector<Row> rows = {
        {"owner", {"/opt/tm tools/chownwalk", "-R", "-u", "1234", "-o", "1234", "--"}, "* Resetting Owners..."},
        {"acls", {"/opt/tm tools/clearacl", "-R", "-u", "1234", "--"}, "* Clearing Access Control Lists..."},
        {"locks", {"/opt/tm tools/chflags", "-R", "-P", "-u", "1234", "--", "nouchg,nouappnd"},
         "* Removing file locks..."},
        {"directoryWalker", {"/opt/tm tools/kthelper", "4"}, "* Digging into the contents..."},
        {"Quarantine", {"/opt/tm tools/xattr", "-r", "-s", "-d", "-u", "1234", "--", "com.apple.quarantine"},
         "* Clearing Quarantine..."},
        {"group", {"/opt/tm tools/chownwalk", "-R", "-u", "1234", "-g", "567", "--"}, "* Resetting Group..."},
        {"touch", {"/usr/bin/touch", "-a", "-c", "-h", "--"},
         "* Touching the file to cause the OS to update meta data..."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        const taskItem *item = find(plan, row.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->command, row.command);
        EXPECT_EQ(item->logMessage.toStdString(), row.logMessage);
        // A fresh plan has no results yet, so each task has code 0 and an empty message.
        EXPECT_EQ(item->resultCode, 0);
        EXPECT_TRUE(item->resultMessage.isEmpty());
    }
}

// The administrator retry (adminretry) runs the shared table's commands; the
// plan must run exactly the same, with the tool in the helper folder.
TEST(ResetPlanCommands, ToolStepsAreTheSharedTable)
{
    planContext c = context();
    // With a held identity, "--held" and the two numbers joined by a colon go right after the
    // program name of every tool.
    c.held = pcore::HeldIdentity{12, 34567};
    auto plan = buildResetPlan(resetOptions{true, true, false, true, true, true}, c);
    for (const pcore::ResetStep step : {pcore::ResetStep::owner, pcore::ResetStep::acls, pcore::ResetStep::locks,
                                        pcore::ResetStep::quarantine, pcore::ResetStep::group}) {
        SCOPED_TRACE(pcore::resetStepId(step));
        const taskItem *item = find(plan, QString::fromLatin1(pcore::resetStepId(step)));
        ASSERT_NE(item, nullptr);
        strings planned;
        for (const QString &argument : item->command)
            planned.push_back(argument.toStdString());
        // The shared table names each tool bare, and the plan adds the helper folder in front.
        strings shared = pcore::resetCommand(step, 1234, 567);
        shared.front() = "/opt/tm tools/" + shared.front();
        // Each tool is told which item it must find.
        shared.insert(shared.begin() + 1, {"--held", "12:34567"});
        EXPECT_EQ(planned, shared);
    }
    // kthelper too, before its flags.
    const taskItem *helper = find(plan, QStringLiteral("directoryWalker"));
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->command,
              QStringList({"/opt/tm tools/kthelper", "--held", "12:34567", "4"}));
}

TEST(ResetPlanCommands, HelperFolderWithAQuoteStaysOneArgumentAsItIs)
{
    planContext c = context();
    // The folder is built from bytes, with a quote and a raw byte, so nothing is lost in
    // conversion.
    c.helperFolder = native::pathFromBytes(QByteArray("/opt/it's \xff here"));
    // Permissions alone are enough to plan both locks and the helper.
    auto plan = buildResetPlan(resetOptions{true}, c);
    // Comparing bytes means the folder's quote and raw byte must reach the program path unchanged.
    EXPECT_EQ(native::pathBytes(find(plan, "locks")->command.front()), QByteArray("/opt/it's \xff here/chflags"));
    EXPECT_EQ(native::pathBytes(find(plan, "directoryWalker")->command.front()),
              QByteArray("/opt/it's \xff here/kthelper"));
}

TEST(ResetPlanHelpers, HelperFolderIsBesideTheExecutableOrInLibexec)
{
    tmtest::ScratchDir dir;
    const QString bin = QString::fromStdString(dir / "bin");
    QDir().mkpath(bin);
    // Without kthelper in the given folder, helpers are looked for in libexec/tallowmere under its
    // parent.
    EXPECT_EQ(helperFolderFor(bin), QString::fromStdString(dir / "libexec/tallowmere"));
    tmtest::writeFile(dir / "bin/kthelper", "", 0755);
    // Once kthelper exists there, the given folder itself is used.
    EXPECT_EQ(helperFolderFor(bin), bin);
}

TEST(ResetPlanHelpers, PrimaryGroupComesFromTheUserDatabase)
{
    // The user database is expected to give uid 0 gid 0 and uid 65534 gid 65534.
    EXPECT_EQ(primaryGidOf(0), 0u);
    EXPECT_EQ(primaryGidOf(65534), 65534u);
    // Permissions (4) plus extended attributes (16) give 20.
    EXPECT_EQ(helperFlags(resetOptions{true, false, true}), 20);
}
