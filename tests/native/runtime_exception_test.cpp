// Exceptions that record where they were raised, and the record a report
// makes of any caught exception.
#include "native/exceptions.h"
#include "native/ns_exception.h"
#include "native/runtime_exception.h"

#include <gtest/gtest.h>

#include <system_error>

namespace tmtest_frames {

// noinline keeps this function as a frame of its own, so it shows by name in the recorded stack.
__attribute__((noinline)) void raiseFromHere()
{
    throw native::NilObjectException();
}

// noipa also stops the compiler from merging this function's body into its caller, so it is the
// first frame captureStack reports.
__attribute__((noinline, noipa)) QStringList stackOfHere()
{
    QStringList stack = native::captureStack();
    asm volatile("" ::: "memory"); // keeps this frame from becoming a tail call
    return stack;
}

} // namespace tmtest_frames

namespace {

// Internal linkage: not in the dynamic symbol table.
__attribute__((noinline, noipa)) QStringList stackOfInternalFunction()
{
    // Capturing here must still give the name of a function that has internal linkage.
    QStringList stack = native::captureStack();
    stack.append(QStringLiteral("end"));
    asm volatile("" ::: "memory");
    return stack;
}

} // namespace

namespace {

// Calls `raise` and turns whatever it throws, of any type, into a record through
// std::current_exception. It returns a default record if nothing is thrown. Lambdas without
// captures convert to the function pointer it takes.
native::ExceptionRecord recordOfCall(void (*raise)())
{
    try {
        raise();
    } catch (...) {
        return native::recordOf(std::current_exception());
    }
    return {};
}

} // namespace

// The first frame must be the function that called captureStack, not captureStack itself. main
// must be reached, and at least one frame must start with the name of the C library file.
TEST(NativeRuntimeException, StackNamesTheCallerFirstAndReachesMain)
{
    const QStringList stack = tmtest_frames::stackOfHere();
    ASSERT_FALSE(stack.isEmpty());
    // Matched exactly, with the namespace and the empty parameter list that demangling produces.
    EXPECT_EQ(stack.first(), "tmtest_frames::stackOfHere()");
    EXPECT_TRUE(stack.contains("main")) << stack.join('\n').toStdString();
    // A library's frames carry its file name first.
    EXPECT_TRUE(std::any_of(stack.cbegin(), stack.cend(), [](const QString &frame) {
        return frame.startsWith("libc.so.6");
    })) << stack.join('\n').toStdString();
}

TEST(NativeRuntimeException, InternalFunctionsAreNamedFromTheProgramsSymbolTable)
{
    const QStringList stack = stackOfInternalFunction();
    ASSERT_FALSE(stack.isEmpty());
    EXPECT_EQ(stack.first(), "(anonymous namespace)::stackOfInternalFunction()");
}

// The record carries the demangled type, the message, an error number of 0 when none was given,
// and a stack that runs through the raising function. It starts in the RuntimeException
// constructor, because the stack is recorded at construction.
TEST(NativeRuntimeException, RaisedExceptionCarriesItsStackTypeAndTexts)
{
    const native::ExceptionRecord nil = recordOfCall(tmtest_frames::raiseFromHere);
    EXPECT_EQ(nil.typeName, "native::NilObjectException");
    EXPECT_EQ(nil.message, "Nil object");
    EXPECT_EQ(nil.errorNumber, 0);
    EXPECT_TRUE(nil.stack.contains("tmtest_frames::raiseFromHere()")) << nil.stack.join('\n').toStdString();
    // The frames of the raise itself come before the raising function.
    EXPECT_TRUE(nil.stack.first().startsWith("native::RuntimeException::RuntimeException("))
        << nil.stack.first().toStdString();

    const native::ExceptionRecord ns = recordOfCall(
        [] { throw native::NSException("AppleScript runs on the main thread", "wrong thread"); });
    EXPECT_EQ(ns.typeName, "native::NSException");
    EXPECT_EQ(ns.reason, "wrong thread");
    EXPECT_EQ(ns.message, "AppleScript runs on the main thread");
    EXPECT_FALSE(ns.stack.isEmpty());

    const native::ExceptionRecord numbered =
        recordOfCall([] { throw native::RuntimeException("disk full", 28, "write"); });
    EXPECT_EQ(numbered.typeName, "native::RuntimeException");
    EXPECT_EQ(numbered.errorNumber, 28);
}

// Standard exceptions give their what() text and no stack, since none was recorded when they were
// raised. A system_error gives its code's value, and a thrown int gives only its type name.
TEST(NativeRuntimeException, OtherExceptionsGiveWhatTheyHave)
{
    const native::ExceptionRecord range = recordOfCall([] { throw std::out_of_range("index 3"); });
    EXPECT_EQ(range.typeName, "std::out_of_range");
    EXPECT_EQ(range.message, "index 3");
    EXPECT_TRUE(range.stack.isEmpty());

    const native::ExceptionRecord system = recordOfCall(
        [] { throw std::system_error(std::make_error_code(std::errc::permission_denied), "open"); });
    EXPECT_EQ(system.typeName, "std::system_error");
    // std::errc::permission_denied carries EACCES as its value, so that is the number expected.
    EXPECT_EQ(system.errorNumber, EACCES);

    const native::ExceptionRecord number = recordOfCall([] { throw 42; });
    EXPECT_EQ(number.typeName, "int");
    EXPECT_TRUE(number.message.isEmpty());
}

TEST(NativeRuntimeException, DemangleLeavesPlainNamesAlone)
{
    // A mangled name is decoded with its parameter types, a plain name such as main is returned as
    // it is, and nullptr gives an empty string.
    EXPECT_EQ(native::demangle("_ZN6native12captureStackEi"), "native::captureStack(int)");
    EXPECT_EQ(native::demangle("main"), "main");
    EXPECT_EQ(native::demangle(nullptr), "");
}
