// Programs that run with their owner's or group's rights (set-user-ID,
// set-group-ID): a reset keeps those bits where the system put them, so that
// su, passwd, pkexec's helper, ssh-keysign, D-Bus's activation helper or
// utempter go on working, and clears them wherever a broken tree could have
// put them. Only root (or the owner) can give a program of root's such a
// bit, and any write by another user takes it away again (the kernel clears
// it), so a bit that is still there was put by root on the program as it
// is. A tree broken by a mode given to everything is known by the marks
// such a breaking leaves: a program or folder that group or others may
// write, a sticky or set-id folder, a folder its owner cannot use.
#pragma once

#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace pcore {

// Whether the path lies in a place of the system's programs: below
// "usr/bin", "usr/sbin", "usr/lib", "usr/libexec" or "usr/games", of the
// system or a copy of it ("usr/local" is none).
bool isInProgramPlace(std::string_view path);

// Whether the folder examined as `folder` holds programs as a system's
// program folder does: of root's or a system account's, its owner's to
// use (rwx), no group or other may write it, and no set-id or sticky bit.
bool isSoundProgramFolder(const struct stat &folder);

// The set-user-ID and set-group-ID bits a program keeps: the program (its
// first bytes are what Linux runs; a script's bits mean nothing to Linux)
// examined as `program` before the reset, in a folder that
// isSoundProgramFolder, at `path`, in a place of the system's programs.
// It keeps them only when its owner may run it, no group or other may write
// it and it has no sticky bit; its set-user-ID bit only where its owner is
// root or a system account, its set-group-ID bit only where its group is a
// system group (not root's: a program of group root gains nothing a package
// gives it). 0 for any other entry.
mode_t keptSetIdBits(const struct stat &program, bool soundFolder, std::string_view path);

// The mode a program that keeps `kept` ends with: its owner's rwx, for group
// and others no more than the read and run they had (D-Bus's helper stays
// 4754: only group messagebus runs it), and the bits kept.
mode_t setIdProgramMode(mode_t before, mode_t kept);

} // namespace pcore
