// Exceptions of the framework that callers may catch by kind: a required
// object that is missing, a value of a kind a conversion does not support,
// and an input/output failure. Each records the stack where it is raised.
#pragma once

#include "native/runtime_exception.h"

namespace native {

class FrameworkException : public RuntimeException {
public:
    explicit FrameworkException(const QString &message, const QString &reason = QString())
        : RuntimeException(message, 0, reason)
    {
    }
};

class NilObjectException : public FrameworkException {
public:
    explicit NilObjectException(const QString &message = QStringLiteral("Nil object"))
        : FrameworkException(message)
    {
    }
};

class UnsupportedFormatException : public FrameworkException {
public:
    using FrameworkException::FrameworkException;
};

class IOException : public FrameworkException {
public:
    using FrameworkException::FrameworkException;
};

} // namespace native
