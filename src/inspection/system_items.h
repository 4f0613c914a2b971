// The operating system's own folders, which no reset may touch.
#pragma once

#include <QString>

namespace inspection {

// True for "/" itself, for items at or under the system trees (/usr but not
// /usr/local, /etc, /var/lib, ...) and for the top folders /var, /home, /opt,
// /srv, /mnt and /media themselves. The path is compared after the symbolic
// links of its parent folders are resolved.
bool isSystemItem(const QString &path);

} // namespace inspection
