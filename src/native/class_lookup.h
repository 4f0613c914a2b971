// Classes by name.
//
// classFromString answers a class's handle, 0 for names the layer does not
// implement ("NSBoolean", "NSCFConstantString"). A class registers itself on
// first use, so a name could be looked up before its class ever ran; the
// Foundation classes are therefore registered before the first look-up.
// Classes of other folders must be registered (class_registry.h) before they
// are looked up.
#pragma once

#include "native/class_registry.h"

#include <cstddef>

namespace native {

ClassHandle classFromString(const QString &name);
// Number of classFromString calls so far (lets tests see that a cache works).
std::size_t classLookupCount();

} // namespace native
