// NSFileManager: the shared file manager object ("defaultManager"). File
// operations themselves are free functions of the folders that need them; this
// object exists so that code asking for the shared manager gets one.
#pragma once

#include "native/object.h"

namespace native {

class NSFileManager : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static NSFileManager *defaultManager();

private:
    NSFileManager() = default;
};

} // namespace native
