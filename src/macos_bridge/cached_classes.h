// Classes and shared instances of the platform layer, looked up once.
//
// Foundation::init and AppKit::init fill the module properties below (0 until
// then) and may run again. The getters look their class or shared instance
// up on first call and answer the cached handle afterwards, 0 included (the
// class "NSBoolean" does not exist, so NSBooleanClass is always 0). AppKit's
// classes exist only where the GUI layer registered them before the look-up;
// in kthelper they are 0. Handles here are never retained or released.
#pragma once

#include "native/object.h"

namespace Foundation {

inline native::ClassHandle NSNumberClass = 0;
inline native::ClassHandle NSMutableArrayClass = 0;
inline native::ClassHandle NSURLClass = 0;
inline native::ClassHandle NSNullClass = 0;
inline native::ClassHandle NSMutableDictionaryClass = 0;
inline constexpr std::uint64_t NSUIntegerMax = ~std::uint64_t{0};

void init();

native::ClassHandle NSProcessInfoClass();
native::ClassHandle NSArrayClass();
native::ClassHandle NSBooleanClass();
native::ClassHandle NSDataClass();
native::ClassHandle NSDateClass();
native::ClassHandle NSDictionaryClass();
native::ClassHandle NSStringClass();
native::Handle NSFileManagerDefaultManager();
native::Handle NSUserDefaultsStandard();
native::Handle NSProcessInfoCurrent();

} // namespace Foundation

namespace AppKit {

inline native::ClassHandle NSGraphicsContextClass = 0;
inline native::ClassHandle NSColorSpaceClass = 0;
inline native::ClassHandle NSColorClass = 0;
inline native::ClassHandle NSViewClass = 0;
inline native::ClassHandle NSImageClass = 0;

// Needs no GUI library: classes that are not registered stay 0.
void init();

} // namespace AppKit
