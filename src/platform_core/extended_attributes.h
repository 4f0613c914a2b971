// Extended attributes in Linux terms. A name without a namespace prefix means
// "user.<name>", and listings show user attributes without "user.". Only user
// attributes are ever cleared; security., system. (ACLs) and trusted. are
// never touched. A file system without attributes (ENOTSUP) has none.
#pragma once

#include "platform_core/byte_path.h"

#include <string>
#include <string_view>
#include <vector>

namespace pcore::xattr {

bool hasNamespace(std::string_view name);
bool isUserName(std::string_view name);
// The name as the system stores it, and as it is shown: a user attribute
// without "user." unless the rest starts with a namespace of its own
// ("user.trusted.x" shows whole), so storedName(shownName(n)) == n.
std::string storedName(std::string_view name);
std::string shownName(std::string_view stored);

// The stored names of the attributes of `path` (the link itself unless
// `follow`). Answers 0 (also for ENOTSUP, with no names) or the error number.
int listNames(const BytePath &path, bool follow, std::vector<std::string> &names);

// The value of the attribute `stored` (its stored name) of `path` (the link
// itself unless `follow`). Answers 0 or the error number: ENODATA when the
// item has no such attribute, also where its file system keeps none.
int readValue(const BytePath &path, bool follow, std::string_view stored, std::string &value);

enum class Write { createOrReplace, createOnly, replaceOnly };
// Writes the value of `stored`; answers 0 or the error number (EEXIST for
// createOnly, ENODATA for replaceOnly, when the attribute is there or not).
int writeValue(const BytePath &path, bool follow, std::string_view stored, std::string_view value,
               Write how = Write::createOrReplace);
// Removes `stored`; answers 0 or the error number (ENODATA when absent).
int removeValue(const BytePath &path, bool follow, std::string_view stored);

// Removes every user attribute of the item an O_PATH descriptor holds (never
// a symbolic link): the change reaches that inode whatever its name has
// become meanwhile. Answers 0 or the error number of the first failure;
// `holdsNone` items (special files, which the system refuses any user
// attribute with EPERM) never fail so.
int clearUserAttributesOf(int fd, bool holdsNone = false);

// The stored names of the item an O_PATH descriptor holds (a symbolic link
// itself when it holds one), read through the descriptor's /proc name.
int listNamesOf(int fd, std::vector<std::string> &names);

// The value of the attribute `stored` (its stored name) of the item an
// O_PATH descriptor holds, read the same way. Answers 0 or the error number:
// ENODATA when the item has no such attribute, also where its file system
// keeps none.
int readValueOf(int fd, std::string_view stored, std::string &value);
// The same two for a change through the held descriptor's /proc name.
int writeValueOf(int fd, std::string_view stored, std::string_view value, Write how = Write::createOrReplace);
int removeValueOf(int fd, std::string_view stored);

// The same for an open descriptor (not O_PATH) of a regular file or folder.
int clearUserAttributesOfOpen(int fd);
int writeValueOfOpen(int fd, std::string_view stored, std::string_view value, Write how = Write::createOrReplace);
int removeValueOfOpen(int fd, std::string_view stored);

// Questions about the entry `name` of the open folder `folderFd`, never
// through a link, asked without a path through /proc (where the kernel
// offers getxattrat and listxattrat, since Linux 6.13). They look the name
// up, so they serve only to spare a change that would go through a held
// descriptor. Each answers 1 (yes), 0 (no, also where the file system keeps
// no attributes) or -1 with errno set.
// Whether it has the attribute `stored` (its stored name).
int hasAttributeAt(int folderFd, const char *name, const char *stored);
// Whether it has any user attribute.
int hasUserAttributesAt(int folderFd, const char *name);

} // namespace pcore::xattr
