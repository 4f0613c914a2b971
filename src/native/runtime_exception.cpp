#include "native/runtime_exception.h"

#include <QFileInfo>

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace native {

namespace {

constexpr int kMaxFrames = 128;

QString moduleName(const char *path)
{
    return path ? QFileInfo(QString::fromLocal8Bit(path)).fileName() : QStringLiteral("?");
}

QString frameName(void *address)
{
    // A return address points past the call; step back into it so that the
    // frame is named after the calling function.
    const auto pc = reinterpret_cast<std::uintptr_t>(address) - 1;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(pc), &info))
        return QStringLiteral("?+0x") + QString::number(qulonglong(pc), 16);
    const QString module = moduleName(info.dli_fname);
    Dl_info self{};
    const bool inProgram = dladdr(reinterpret_cast<void *>(&frameName), &self) &&
                           self.dli_fbase == info.dli_fbase;
    if (!info.dli_sname) {
        const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        return module + QStringLiteral("+0x") + QString::number(qulonglong(pc - base), 16);
    }
    const QString name = demangle(info.dli_sname);
    return inProgram ? name : module + QStringLiteral(": ") + name;
}

} // namespace

__attribute__((noinline)) QStringList captureStack(int skip)
{
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    QStringList names;
    // Frame 0 is captureStack itself.
    for (int i = 1 + std::max(skip, 0); i < count; ++i)
        names << frameName(frames[i]);
    return names;
}

QString demangle(const char *name)
{
    if (!name)
        return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? QString::fromUtf8(readable.get()) : QString::fromUtf8(name);
}

RuntimeException::RuntimeException(const QString &message, qint64 errorNumber,
                                   const QString &reason)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_reason(reason)
    , m_errorNumber(errorNumber)
    , m_stack(captureStack())
{
}

ExceptionRecord recordOf(std::exception_ptr exception)
{
    ExceptionRecord record;
    if (!exception)
        return record;
    try {
        std::rethrow_exception(exception);
    } catch (const RuntimeException &e) {
        record.typeName = demangle(typeid(e).name());
        record.errorNumber = e.errorNumber();
        record.reason = e.reason();
        record.message = e.message();
        record.stack = e.stack();
    } catch (const std::system_error &e) {
        record.typeName = demangle(typeid(e).name());
        record.errorNumber = e.code().value();
        record.message = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        record.typeName = demangle(typeid(e).name());
        record.message = QString::fromUtf8(e.what());
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        record.typeName = type ? demangle(type->name()) : QStringLiteral("unknown exception");
    }
    return record;
}

} // namespace native
