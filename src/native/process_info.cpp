/*
 * Answers process and system queries from one shared NSProcessInfo. The arguments and the feature
 * level can be overridden through their setters; otherwise arguments come from QCoreApplication
 * and the feature level is fixed. The OS description is read from the os-release file, and the
 * kernel release from uname is added to it.
 */
#include "native/process_info.h"

#include "native/class_registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/utsname.h>
#include <unistd.h>

namespace native {

NATIVE_DEFINE_SHARED_CLASS(NSProcessInfo, NSObject, "processInfo", processInfo,
                           {"arguments", "processName", "processIdentifier", "operatingSystemVersion", "operatingSystemVersionString", "isOperatingSystemAtLeastVersion:", "thermalState"})

NSProcessInfo *NSProcessInfo::processInfo()
{
    // Created on first call and never deleted. C++ makes the initialisation of a function-local
    // static happen once even when threads race to it.
    static NSProcessInfo *info = new NSProcessInfo;
    return info;
}

QStringList NSProcessInfo::arguments() const
{
    // An override from setArguments wins, even an empty one. With no override and no
    // QCoreApplication instance, the result is an empty list.
    if (m_arguments)
        return *m_arguments;
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

void NSProcessInfo::setArguments(const QStringList &arguments)
{
    m_arguments = arguments;
}

QString NSProcessInfo::processName() const
{
    const QStringList args = arguments();
    // Uses the file name of the first argument, so "/usr/bin/app" gives "app". With no arguments
    // it falls back to glibc's program_invocation_short_name.
    return args.isEmpty() ? QString::fromLocal8Bit(program_invocation_short_name)
                          : QFileInfo(args.first()).fileName();
}

qint64 NSProcessInfo::processIdentifier() const
{
    return ::getpid();
}

OperatingSystemVersion NSProcessInfo::operatingSystemVersion() const
{
    return m_version.value_or(OperatingSystemVersion{11, 0, 0});
}

void NSProcessInfo::setOperatingSystemVersion(std::optional<OperatingSystemVersion> version)
{
    m_version = version;
}

QString NSProcessInfo::operatingSystemVersionString() const
{
    QByteArray text;
    // The first file that opens wins, and at most 64 KiB of it is read. If neither opens, the
    // empty text yields "Linux".
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            text = f.read(64 * 1024);
            break;
        }
    }
    QString result = prettyNameFromOsRelease(text);
    struct utsname u {};
    // The kernel suffix is added only when uname succeeds.
    if (::uname(&u) == 0)
        result += QStringLiteral(", kernel ") + QString::fromLocal8Bit(u.release);
    return result;
}

QString prettyNameFromOsRelease(const QByteArray &osRelease)
{
    for (const QByteArray &rawLine : osRelease.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        // 12 is the length of "PRETTY_NAME=".
        QByteArray value = line.mid(12);
        // Strips the outer quotes only when both ends hold the same quote character. For example,
        // "'Arch Linux'" becomes Arch Linux, while a value opening with " and closing with ' keeps
        // both.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        QByteArray unescaped;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the following character is kept literally, so \" becomes
            // ". A lone backslash at the very end is kept as is.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped += value[i];
        }
        // An empty value does not end the search; later PRETTY_NAME lines are still tried before
        // falling back to "Linux".
        if (!unescaped.isEmpty())
            return QString::fromUtf8(unescaped);
    }
    return QStringLiteral("Linux");
}

} // namespace native
