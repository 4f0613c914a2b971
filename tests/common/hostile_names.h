// Names written to end a quoted name, start a forged line or hide: one per
// class of character that every text of the programs escapes, with the
// spelling those texts must show.
#pragma once

#include "common/fixture.h"

#include <string>
#include <vector>

namespace tmtest {

struct HostileName {
    const char *why;
    std::string name;  // the bytes of a file name
    std::string shown; // the name as every line and window shows it
};
const std::vector<HostileName> &hostileNames();

// <dir>/tree (0700) holding a file of each hostile name (0600), each with a
// second name <dir>/outside/<n>: every program leaves each alone, with a line.
struct HostileTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    HostileTree();
};

} // namespace tmtest
