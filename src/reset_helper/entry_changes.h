// Changes to one entry of a mapped tree, named by its folder's descriptor and
// its name there. Neither ever goes through a symbolic link: a name that is a
// link is left as it is.
#pragma once

#include <sys/stat.h>

// Gives the entry the permission bits `value` as "chmod <value>" does (a
// folder keeps its set-user-ID and set-group-ID bits); `now` is the entry as
// it was just examined, and nothing is written when the bits are already so.
// Answers 0 or the system's error number (EOPNOTSUPP when the name has become
// a link).
int setModeAt(int folderFd, const char *name, mode_t value, const struct stat &now);

// The same change for kernels before 6.6, which have no fchmodat2: the name is
// opened as a path descriptor, checked not to be a link, and changed through
// it (the value is written as it is).
int setModeThroughPathDescriptor(int folderFd, const char *name, mode_t mode);

// Removes every user attribute of the entry ("user.*"; no other namespace is
// touched). Answers 0 or the system's error number of the first failure.
int clearUserAttributesAt(int folderFd, const char *name);
