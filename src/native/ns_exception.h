// The exception raised when a native call fails: a message and a reason.
#pragma once

#include "native/exceptions.h"

namespace native {

class NSException : public FrameworkException {
public:
    NSException(const QString &message, const QString &reason)
        : FrameworkException(message, reason)
    {
    }
};

} // namespace native
