// Constants that system frameworks export by symbol name, from a built-in
// table: the font weights (doubles) and the image names (each a handle of an
// NSString holding the image's name) of "AppKit" (also reachable as "Cocoa").
#pragma once

#include <QString>

namespace TAV2020 {

// The address of the exported data item, or nullptr for an unknown symbol.
// A framework other than "AppKit" or "Cocoa" logs that its bundle could not be
// loaded and answers nullptr.
const void *constantPointer(const QString &symbol, const QString &framework);

// The double exported under the symbol by "Cocoa"; 0 and a log line when unknown.
double CGFloatConstant(const QString &symbol);

} // namespace TAV2020
