/*
 * Answers a few hw.* sysctl names from Linux sources instead of the kernel. valueOf matches the
 * name against a table of reader functions; each reader returns the value's bytes as a string, or
 * nothing. sysctlbyname then copies those bytes into the caller's buffer under the sysctl size
 * contract. Numbers come back as eight raw bytes in host byte order, and the model text carries
 * its closing NUL. A reader that throws counts the same as an unknown name.
 */
#include "native/sysctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace native {

namespace {

std::string machine()
{
    // Zero-initialized, so a failed uname answers an empty string.
    struct utsname u {};
    uname(&u);
    return u.machine;
}

std::optional<std::string> firstLine(const char *path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line, '\n'))
        return std::nullopt;
    // Trailing NULs, spaces and CRs are stripped, and a line left empty counts as absent, so
    // callers move on to their next source.
    while (!line.empty() && (line.back() == '\0' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    if (line.empty())
        return std::nullopt;
    return line;
}

template <typename T>
std::string bytesOf(T value)
{
    // The object's raw bytes in host order; a uint64_t gives 8 bytes.
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

std::optional<std::string> memorySize()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return std::nullopt;
    // totalram is counted in mem_unit units, multiplied in 64 bits: 4194304 units of 4096 bytes
    // give 17179869184.
    return bytesOf<std::uint64_t>(static_cast<std::uint64_t>(info.totalram) * info.mem_unit);
}

std::optional<std::string> cpuFrequency()
{
    if (auto khz = firstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))
        return bytesOf<std::uint64_t>(std::stoull(*khz) * 1000ULL);
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // A prefix test; only the first "cpu MHz" line is used, and a malformed or non-positive
        // one ends the search.
        if (line.rfind("cpu MHz", 0) != 0)
            continue;
        auto colon = line.find(':');
        if (colon == std::string::npos)
            break;
        double mhz = std::strtod(line.c_str() + colon + 1, nullptr);
        if (mhz > 0)
            return bytesOf<std::uint64_t>(static_cast<std::uint64_t>(mhz * 1e6 + 0.5));
        break;
    }
    return std::nullopt;
}

std::optional<std::string> model()
{
    // Tried in order: DMI product name, device-tree model, then uname's machine. The result is
    // always present, even if it is only the NUL.
    std::optional<std::string> name = firstLine("/sys/class/dmi/id/product_name");
    if (!name)
        name = firstLine("/proc/device-tree/model");
    if (!name)
        name = machine();
    return *name + '\0';
}

std::optional<std::string> valueOf(const char *name)
{
    struct Entry {
        const char *name;
        std::optional<std::string> (*read)();
    };
    static const Entry table[] = {
        {"hw.memsize", memorySize},
        {"hw.cpufrequency", cpuFrequency},
        {"hw.model", model},
    };
    for (const auto &e : table) {
        if (std::strcmp(name, e.name) == 0) {
            // A reader that throws is answered like an unknown name, so the caller sees ENOENT.
            try {
                return e.read();
            } catch (const std::exception &) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

} // namespace

int sysctlbyname(const char *name, void *oldp, std::size_t *oldlenp)
{
    if (!name || !oldlenp) {
        errno = EINVAL;
        return -1;
    }
    std::optional<std::string> value = valueOf(name);
    if (!value) {
        errno = ENOENT;
        return -1;
    }
    // A size query: nothing is copied.
    if (!oldp) {
        *oldlenp = value->size();
        return 0;
    }
    // A short buffer still receives a truncated copy: 4 bytes asked of an 8-byte hw.memsize gives
    // 4 bytes, *oldlenp = 4, and ENOMEM.
    std::size_t n = std::min(*oldlenp, value->size());
    std::memcpy(oldp, value->data(), n);
    *oldlenp = n;
    if (n < value->size()) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

} // namespace native
