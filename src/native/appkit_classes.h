// Registers the GUI classes of the native layer (NSColor, NSColorSpace,
// NSImage, NSImageRep, NSFont, NSGraphicsContext, NSAttributedString,
// NSParagraphStyle) so that classFromString finds them. The main program
// calls it once at start-up, before the class caches are filled; calling it
// again does nothing.
#pragma once

namespace native {

void registerAppKitClasses();

} // namespace native
