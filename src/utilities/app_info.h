// Who and where the program is: the main bundle's identifier and the
// operating system's version text. The error box (msgBoxError) is in
// message_box_gui.h.
#pragma once

#include <QString>

namespace TAV2020 {

// The main bundle's identifier; empty when it has none.
QString infoBundleIdentifier();
// The running system's version text, e.g. "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
QString infoOSVersion();

} // namespace TAV2020
