// Exceptions of the framework that callers may catch by kind: a required
// object that is missing, a value of a kind a conversion does not support,
// and an input/output failure.
#pragma once

#include <QString>

#include <stdexcept>

namespace native {

class FrameworkException : public std::runtime_error {
public:
    explicit FrameworkException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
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
