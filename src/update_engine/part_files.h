// Part files that a signal ending the program (SIGTERM, SIGINT, SIGHUP)
// removes on its way out: a download's, and one received and being checked.
#pragma once

#include <QString>

// A slot is held from add to remove; the path is kept as bytes the handler
// can use.
class PartFiles {
public:
    // -1 when no slot is free (the file is then left to the next clean-up).
    static int add(const QString &path);
    static void remove(int slot);
};
