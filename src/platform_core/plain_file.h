// Plain files reached without following a final link and read or written
// through their descriptors; whether a name or a path still leads to an
// inode once seen. A name seen a moment ago proves nothing about what it
// names now: what counts is the inode held open.
#pragma once

#include "platform_core/byte_path.h"
#include "platform_core/held_folder.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace pcore {

// Whether two statuses are of one inode.
bool sameInode(const struct stat &a, const struct stat &b);
// Whether the entry `name` of the folder (a link not followed) is the inode of `st`.
bool nameLeadsTo(int folderFd, const char *name, const struct stat &st);
// Whether the path (its final link not followed) names the inode of `st`.
bool pathLeadsTo(const BytePath &path, const struct stat &st);

// The path opened for reading, never through a final link (whatever it
// names); -1 with `error` set when it cannot be.
UniqueFd openForReading(const BytePath &path, int &error);

// A plain file opened for reading, never through a final link.
struct PlainFile {
    UniqueFd fd;          // valid when a plain file was opened
    struct stat st {};    // its status, read from fd
    bool present = false; // something stands under the name
    int error = 0;        // why it was not opened (EINVAL: not a plain file)
};
PlainFile openPlainFile(const BytePath &path);
// The same for the entry `name` of a held folder.
PlainFile openPlainFileAt(int folderFd, const std::string &name);
// The status of the plain file fd holds; false when it is not one.
bool plainFileStatus(int fd, struct stat &st);

// Reads from fd's position to its end, handing each chunk to `take`, which
// answers false to stop. Answers 0 or the error number of a failed read.
int readChunks(int fd, std::size_t chunk, const std::function<bool(const char *data, std::size_t size)> &take);
// Writes all the bytes; answers 0 or the error number (ENOSPC when the
// system takes none).
int writeAll(int fd, std::string_view bytes);

enum class WholeRead { ok, cannotOpen, tooLarge, cannotRead };
// The plain file at the path whole, when it holds at most `limit` bytes;
// `error` is the error number when it cannot be opened or read.
WholeRead readWholeFile(const BytePath &path, std::size_t limit, std::string &data, int &error);
// Writes the bytes in place of the contents of the file at the path (never
// through a final link). Answers 0 or the error number.
int rewriteFile(const BytePath &path, std::string_view bytes);

} // namespace pcore
