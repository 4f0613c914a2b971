// The exception raised when a native call fails: a message and a reason.
#pragma once

#include "native/exceptions.h"

namespace native {

class NSException : public FrameworkException {
public:
    NSException(const QString &message, const QString &reason)
        : FrameworkException(message), m_reason(reason)
    {
    }
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

} // namespace native
