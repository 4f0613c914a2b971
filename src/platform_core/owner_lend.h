// What a walk of an ordinary user's own tree lends that user: where the
// running user (not root) owns a folder or regular file but its owner bits
// lack what a step needs (read and search to list a folder, read to read a
// file, write to change its attributes), just those owner bits, set through
// the descriptor of the very entry held; and the mode given back when the
// step is done with the entry. Never a bit for group or others, so a run
// killed while it lends leaves nothing more open to them than it was.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace pcore {

// Whether the entry examined as `st` is a folder or regular file of the
// running user's own (who is not root) that lacks some of the owner bits
// `needed`.
bool mayLend(const struct stat &st, mode_t needed);

// Lends the owner bits `needed` to the entry held as `heldFd` (a path
// descriptor too), examined as `st` (mayLend). Answers 0 and in `lent` the
// mode it has now, or the system's error number.
int lendOwner(int heldFd, const struct stat &st, mode_t needed, mode_t &lent);

// Gives the entry held as `heldFd` its mode `before` again while its mode is
// still `lent`: a mode set meanwhile (by the reset's permission step, or by
// anyone else) stays. Answers 0 or the system's error number.
int putBackLent(int heldFd, mode_t before, mode_t lent);

// One step's lend: the owner bits `needed` on the held entry where mayLend,
// put back when the object goes.
class OwnerLend {
public:
    OwnerLend(int heldFd, const struct stat &st, mode_t needed);
    ~OwnerLend();
    OwnerLend(const OwnerLend &) = delete;
    OwnerLend &operator=(const OwnerLend &) = delete;

    // Why the bits could not be lent; 0 when they were, or none was needed.
    int error() const { return m_error; }

private:
    int m_fd = -1;   // the caller's; -1 when nothing was lent
    mode_t m_before = 0;
    mode_t m_lent = 0;
    int m_error = 0;
};

} // namespace pcore
