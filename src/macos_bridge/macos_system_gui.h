// The processor and kernel values of the machine: its processor family as a
// Mach CPU type (7 Intel x86, 12 ARM, 18 PowerPC, with the 64-bit flag
// 0x1000000 added for a 64-bit type) and the names of those types, and the
// values read by sysctl name (native/sysctl.h).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace macOSSystem {

constexpr std::uint64_t kCPUArch64Bit = 0x1000000;

// "x86-64", "x86", "ARM 64-bit", "PowerPC 32-bit", "Unknown a 32-bit", ...
QString architectureDisplayName(std::uint64_t cpuType);
// "x86_64", "i386", "PPC64", "PPC", "arm64", "arm", or "unkown <hex>_64"/"_32".
QString architectureShortName(std::uint64_t cpuType);

// The machine's CPU type (from QSysInfo::currentCpuArchitecture) with the
// 64-bit flag for a 64-bit family; 0 (after the message dialog) for a family
// without a Mach type.
std::uint64_t systemCPUArchitecture();

// 1 when the process runs translated, 0 when not or when the system has no
// such notion, -1 when the question failed.
std::int64_t processIsTranslated();

// The raw bytes of a sysctl value, in the machine's byte order. A name the
// system does not have shows the message dialog and gives nothing (error
// untouched); a failed read gives nothing with error set to the reason.
std::optional<QByteArray> sysctl(const QString &name, QString &error);

// Shows the message dialog's text; by default a modal message box. Tests
// replace it; an empty function restores the default.
void setMessageDialog(std::function<void(const QString &)> show);

} // namespace macOSSystem
