/*
 * Makes the shared NSFileManager on the first defaultManager call and keeps it for the rest of the
 * process.
 */
#include "native/file_manager.h"

#include "native/class_registry.h"

namespace native {

NATIVE_DEFINE_SHARED_CLASS(NSFileManager, NSObject, "defaultManager", defaultManager,
                           {})

NSFileManager *NSFileManager::defaultManager()
{
    static NSFileManager *manager = new NSFileManager;
    return manager;
}

} // namespace native
