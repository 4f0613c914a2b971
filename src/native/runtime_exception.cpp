/*
 * Turns call stacks into readable frame names and turns any caught exception into an
 * ExceptionRecord. captureStack takes raw return addresses from backtrace and names each one
 * through frameName. frameName asks dladdr first. For the program's own addresses that dladdr
 * cannot name, it uses ProgramSymbols, a sorted list of function symbols read once from the ELF
 * symbol table of /proc/self/exe. RuntimeException captures the stack in its constructor, and
 * recordOf copies it out.
 */
#include "native/runtime_exception.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace native {

namespace {

// backtrace keeps the innermost frames, so a deeper stack loses its outermost ones.
constexpr int kMaxFrames = 128;

QString moduleName(const char *path)
{
    // A null path gives "?"; otherwise only the file name is kept, so /usr/lib/libQt6Core.so.6
    // becomes libQt6Core.so.6.
    return path ? QFileInfo(QString::fromLocal8Bit(path)).fileName() : QStringLiteral("?");
}

// The program's full symbol table (functions with internal linkage and
// lambdas too, which the dynamic table leaves out), read once from its file.
// Empty when the file is stripped or cannot be read.
class ProgramSymbols {
public:
    // Built once, on first use, and kept until the process ends.
    static const ProgramSymbols &instance()
    {
        static ProgramSymbols symbols;
        return symbols;
    }

    // The name of the function holding the address (relative to the
    // program's load address for a position-independent program).
    const char *nameAt(std::uintptr_t address) const
    {
        // upper_bound finds the first function that starts after the address, and the one before
        // it is the only candidate. With functions at 0x1000 (size 0x40) and 0x2000, address
        // 0x1010 picks 0x1000 and lies inside it. Address 0x1050 lies past its end and gives null.
        auto after = std::upper_bound(m_functions.begin(), m_functions.end(), address,
                                      [](std::uintptr_t a, const Function &f) { return a < f.start; });
        if (after == m_functions.begin())
            return nullptr;
        const Function &f = *(after - 1);
        return address < f.start + f.size ? f.name : nullptr;
    }
    bool positionIndependent() const { return m_positionIndependent; }

private:
    struct Function {
        std::uintptr_t start;
        std::uintptr_t size;
        const char *name;
    };

    ProgramSymbols()
    {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        void *map = MAP_FAILED;
        // A file too small for an ELF header, or a failed mmap, leaves the table empty.
        if (::fstat(fd, &st) == 0 && st.st_size > off_t(sizeof(Elf64_Ehdr)))
            map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return;
        // The mapping stays for the life of the process: the names point into it.
        read(static_cast<const char *>(map), std::size_t(st.st_size));
    }

    void read(const char *file, std::size_t size)
    {
        const auto *header = reinterpret_cast<const Elf64_Ehdr *>(file);
        // Only a 64-bit ELF file is read, and only when its section headers have the expected size
        // and lie inside the file; anything else leaves no symbols.
        if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
            header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr) ||
            header->e_shoff + std::size_t(header->e_shnum) * sizeof(Elf64_Shdr) > size)
            return;
        // ET_DYN means symbol values are offsets from the load address, which frameName must
        // subtract before calling nameAt.
        m_positionIndependent = header->e_type == ET_DYN;
        const auto *sections = reinterpret_cast<const Elf64_Shdr *>(file + header->e_shoff);
        for (int i = 0; i < header->e_shnum; ++i) {
            const Elf64_Shdr &table = sections[i];
            // Only SHT_SYMTAB sections are read; sh_link gives the section holding their name
            // strings.
            if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum)
                continue;
            const Elf64_Shdr &names = sections[table.sh_link];
            if (table.sh_offset + table.sh_size > size || names.sh_offset + names.sh_size > size)
                return;
            const auto *symbols = reinterpret_cast<const Elf64_Sym *>(file + table.sh_offset);
            const std::size_t count = table.sh_size / sizeof(Elf64_Sym);
            for (std::size_t n = 0; n < count; ++n) {
                const Elf64_Sym &sym = symbols[n];
                // Keeps function symbols that have an address and whose name offset lies inside
                // the string table.
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 ||
                    sym.st_name >= names.sh_size)
                    continue;
                m_functions.push_back({sym.st_value, sym.st_size, file + names.sh_offset + sym.st_name});
            }
        }
        // Sorted by start address so that nameAt can binary-search.
        std::sort(m_functions.begin(), m_functions.end(),
                  [](const Function &a, const Function &b) { return a.start < b.start; });
    }

    std::vector<Function> m_functions;
    bool m_positionIndependent = false;
};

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
    // A frame belongs to the program when its module base equals the base of this very function.
    const bool inProgram = dladdr(reinterpret_cast<void *>(&frameName), &self) &&
                           self.dli_fbase == info.dli_fbase;
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    if (!info.dli_sname && inProgram) {
        const ProgramSymbols &symbols = ProgramSymbols::instance();
        // In a position-independent program the table holds offsets: pc 0x55551234 with base
        // 0x55550000 looks up 0x1234.
        if (const char *name = symbols.nameAt(symbols.positionIndependent() ? pc - base : pc))
            return demangle(name);
    }
    // Still unnamed: the module plus an offset, such as libfoo.so+0x1a2b.
    if (!info.dli_sname)
        return module + QStringLiteral("+0x") + QString::number(qulonglong(pc - base), 16);
    const QString name = demangle(info.dli_sname);
    return inProgram ? name : module + QStringLiteral(": ") + name;
}

} // namespace

// noinline keeps a frame of its own, so __builtin_return_address(0) is the caller's return
// address.
__attribute__((noinline)) QStringList captureStack(int skip)
{
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // The caller's frame is the one this call returns to; frames before it
    // are captureStack's own (and a wrapper's of backtrace, where a runtime
    // such as a sanitizer's stands in for it).
    void *const caller = __builtin_extract_return_addr(__builtin_return_address(0));
    const auto *found = std::find(frames, frames + count, caller);
    QStringList names;
    // When the caller's address is not among the frames, the list starts at index 1. A negative
    // skip counts as 0.
    for (auto i = (found == frames + count ? 1 : found - frames) + std::max(skip, 0); i < count; ++i)
        names << frameName(frames[i]);
    return names;
}

QString demangle(const char *name)
{
    if (!name)
        return {};
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed here with std::free. For a name that is not
    // mangled it gives a non-zero status, and the raw name is returned.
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
        // Rethrowing is the only way to look inside an exception_ptr. The most derived catch comes
        // first, because RuntimeException and system_error would otherwise land in the
        // std::exception case.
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
        // Only the type can be known here, and only while the exception is being handled.
        const std::type_info *type = abi::__cxa_current_exception_type();
        record.typeName = type ? demangle(type->name()) : QStringLiteral("unknown exception");
    }
    return record;
}

} // namespace native
