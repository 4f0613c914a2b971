// Diagnostic lines of the interface components.
#pragma once

#include <QString>

namespace ui_components {

// Writes one diagnostic line ("Class.method text") to the system log.
void logLine(const QString &line);

} // namespace ui_components
