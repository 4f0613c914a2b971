// NSProcessInfo: facts about the running process and system.
//
// operatingSystemVersion is the fixed feature level 11.0.0 (so every
// "at least 10.x" test takes its modern branch); tests may replace it.
// operatingSystemVersionString is PRETTY_NAME of /etc/os-release (or
// /usr/lib/os-release) with the kernel release:
// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
#pragma once

#include "native/object.h"

#include <QStringList>

#include <optional>

namespace native {

struct OperatingSystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
};

class NSProcessInfo : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static NSProcessInfo *processInfo();

    // The program's arguments (QCoreApplication's when there is one).
    QStringList arguments() const;
    void setArguments(const QStringList &arguments);
    QString processName() const;
    qint64 processIdentifier() const;

    OperatingSystemVersion operatingSystemVersion() const;
    // Replaces the feature level (tests); std::nullopt restores 11.0.0.
    void setOperatingSystemVersion(std::optional<OperatingSystemVersion> version);
    QString operatingSystemVersionString() const;
    // Always 0, nominal: this system reports no thermal pressure.
    qint64 thermalState() const { return 0; }

private:
    NSProcessInfo() = default;
    std::optional<QStringList> m_arguments;
    std::optional<OperatingSystemVersion> m_version;
};

// PRETTY_NAME of os-release text (quotes and escapes removed); "Linux" when absent.
QString prettyNameFromOsRelease(const QByteArray &osRelease);

} // namespace native
