// The plan of a reset: the chosen options turned into the runner's stages of
// commands, each an argument vector (the program's absolute path first) to
// which the runner adds the item's path as the last argument.
#pragma once

#include "reset_workflow/task_controller.h"
#include "utilities/helper_folder.h"

#include "platform_core/reset_commands.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Which repairs a run makes. An option counts as chosen when its box is
// checked, enabled and visible; the window decides that.
struct resetOptions {
    bool permissions = false;
    bool acls = false;
    bool xattrs = false;       // extended attributes
    bool quarantine = false;
    bool owner = false;
    bool group = false;
};

// What the commands of a plan need besides the options.
struct planContext {
    pcore::BytePath itemPath; // every command's last argument: "./<name>", relative to
                              // the item's held folder, the bytes of the held item's name
    uint uid = 0;           // the item goes to this owner
    uint gid = 0;           // ...and to this group
    QString helperFolder;   // where kthelper, xattr and chflags live
    // The held item: each tool changes nothing unless "./<name>" leads to it.
    std::optional<pcore::HeldIdentity> held;
};

// The stage tags.
enum : qint64 { kStageOwnership = 1, kStageHelper = 2, kStageFinishing = 3 };

// The logged-in user's numeric id and primary group.
uint loggedInUid();
uint primaryGidOf(uint uid);

// The flags number of kthelper's command line (4 permissions, 16 attributes).
int helperFlags(const resetOptions &options);

// The argument vector of a step that runs one of the tools (the shared table
// of platform_core/reset_commands.h, the tool in the helper folder), without
// the item.
QStringList resetStepCommand(pcore::ResetStep step, const planContext &context);

// Stage 1 (owner, access lists, locks), stage 2 (kthelper) when permissions
// or attributes are chosen, stage 3 (quarantine, group, touch).
std::vector<std::unique_ptr<taskGroup>> buildResetPlan(const resetOptions &options, const planContext &context);
