// The sysctl names answered from the Linux kernel's own sources.
#include "native/sysctl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/sysinfo.h>

namespace {

// Asks for the size with a null buffer first and expects exactly sizeof(T). It then reads into a
// buffer of that size.
template <typename T>
T read(const char *name)
{
    T value{};
    std::size_t size = 0;
    EXPECT_EQ(native::sysctlbyname(name, nullptr, &size), 0) << name;
    EXPECT_EQ(size, sizeof(T)) << name;
    size = sizeof value;
    EXPECT_EQ(native::sysctlbyname(name, &value, &size), 0) << name;
    return value;
}

} // namespace

TEST(NativeSysctl, MemorySizeIsTheWholeMainMemory)
{
    struct sysinfo info {};
    sysinfo(&info);
    // sysinfo gives total RAM in units of mem_unit bytes, so the two are multiplied in 64 bits.
    EXPECT_EQ(read<std::uint64_t>("hw.memsize"), std::uint64_t(info.totalram) * info.mem_unit);
}

TEST(NativeSysctl, ModelIsATextWithItsClosingNul)
{
    std::size_t size = 0;
    ASSERT_EQ(native::sysctlbyname("hw.model", nullptr, &size), 0);
    ASSERT_GT(size, 1u);
    // The buffer is filled with 'x', so a missing closing NUL would show in the checks below.
    std::string value(size, 'x');
    ASSERT_EQ(native::sysctlbyname("hw.model", value.data(), &size), 0);
    EXPECT_EQ(value.back(), '\0');
    EXPECT_EQ(std::strlen(value.c_str()), size - 1);
}

TEST(NativeSysctl, UnknownNamesAndShortBuffersFailLikeTheSystemCall)
{
    std::size_t size = 0;
    errno = 0;
    // Names the kernel cannot answer fail with -1 and ENOENT, as the system call would.
    EXPECT_EQ(native::sysctlbyname("sysctl.proc_translated", nullptr, &size), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(native::sysctlbyname("kern.nothing", nullptr, &size), -1);
    EXPECT_EQ(errno, ENOENT);

    char small[2] = {};
    size = sizeof small;
    EXPECT_EQ(native::sysctlbyname("hw.memsize", small, &size), -1);
    EXPECT_EQ(errno, ENOMEM);
    // On ENOMEM the size the caller passed in is left as it was, 2 here.
    EXPECT_EQ(size, sizeof small);
}
