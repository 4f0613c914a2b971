// Exceptions that remember where they were raised, and the facts a problem
// report needs of any exception caught.
//
// A stack frame is named after its function, demangled ("App::Event_Open()").
// Frames of a shared library carry the library's file name first
// ("libQt6Core.so.6: QObject::event(QEvent*)"); a frame whose module exports
// no name for it is "<module file name>+0x<offset in the module>".
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <stdexcept>

namespace native {

// The calling thread's stack, innermost frame first, starting at the caller
// of captureStack (skip drops that many further frames).
QStringList captureStack(int skip = 0);

// The readable form of a mangled C++ name (type or function); the name
// itself when it is not a mangled one.
QString demangle(const char *name);

// An exception that records the stack where it is constructed.
class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const QString &message, qint64 errorNumber = 0,
                              const QString &reason = QString());

    const QString &message() const { return m_message; }
    qint64 errorNumber() const { return m_errorNumber; }
    const QString &reason() const { return m_reason; }
    const QStringList &stack() const { return m_stack; }

private:
    QString m_message;
    QString m_reason;
    qint64 m_errorNumber;
    QStringList m_stack;
};

// What a report says of an exception.
struct ExceptionRecord {
    QString typeName;        // qualified class name ("native::NilObjectException")
    qint64 errorNumber = 0;
    QString reason;
    QString message;
    QStringList stack;       // innermost frame first; empty when none was recorded
};

// The record of a caught exception: everything a RuntimeException holds; the
// type and what() of other standard exceptions (the error code's value as
// number for a std::system_error); only the type name of anything else.
ExceptionRecord recordOf(std::exception_ptr exception);

} // namespace native
