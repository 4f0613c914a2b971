#include "native/appkit_classes.h"

#include "native/appkit_attributed_string.h"
#include "native/appkit_color.h"
#include "native/appkit_font.h"
#include "native/appkit_graphics_context.h"
#include "native/appkit_image.h"

namespace native {

// Calls staticClass on each GUI class so that each class object is set up before any lookup by
// name through classFromString.
void registerAppKitClasses()
{
    NSColorSpace::staticClass();
    NSColor::staticClass();
    NSImageRep::staticClass();
    NSImage::staticClass();
    NSFont::staticClass();
    NSGraphicsContext::staticClass();
    NSParagraphStyle::staticClass();
    NSAttributedString::staticClass();
}

} // namespace native
