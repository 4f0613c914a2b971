/*
 * Names processor architectures and reads kernel values. A CPU type is a family value, optionally
 * combined with kCPUArch64Bit. familyOf picks the family by mask tests and is64Bit the width, and
 * both name functions are built on those two. Problems go through showMessage, which uses the hook
 * from setMessageDialog, or else a plain warning box when a widget application runs.
 */
#include "macos_bridge/macos_system_gui.h"

#include "native/plain_text_gui.h"
#include "native/sysctl.h"

#include <QApplication>
#include <QMessageBox>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

namespace macOSSystem {

namespace {

enum class Family { intel, powerPC, appleSilicon, other };

// Mask tests, in this order, on the whole type.
Family familyOf(std::uint64_t cpuType)
{
    // Order matters: 7 is tested first, so a type carrying all of 7's bits is intel even if
    // another mask matches too. 18 passes only the second test (18 & 7 = 2), and 12 only the third
    // (12 & 7 = 4, 12 & 18 = 0).
    if ((cpuType & 7) == 7)
        return Family::intel;
    if ((cpuType & 18) == 18)
        return Family::powerPC;
    if ((cpuType & 12) == 12)
        return Family::appleSilicon;
    return Family::other;
}

bool is64Bit(std::uint64_t cpuType)
{
    return (cpuType & kCPUArch64Bit) == kCPUArch64Bit;
}

std::function<void(const QString &)> &dialog()
{
    // As a function-local static, the hook exists on first use, whether setMessageDialog or
    // showMessage runs first.
    static std::function<void(const QString &)> show;
    return show;
}

void showMessage(const QString &text)
{
    if (dialog()) {
        dialog()(text);
        return;
    }
    // With no hook and no QApplication (no application at all, or a core one), the message is
    // dropped.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        native::PlainMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok).exec();
}

} // namespace

QString architectureDisplayName(std::uint64_t cpuType)
{
    const bool wide = is64Bit(cpuType);
    QString family;
    switch (familyOf(cpuType)) {
    // The family as Linux names it, whoever made the processor.
    case Family::intel: return wide ? QStringLiteral("x86-64") : QStringLiteral("x86");
    case Family::powerPC: family = QStringLiteral("PowerPC"); break;
    case Family::appleSilicon: family = QStringLiteral("ARM"); break;
    case Family::other: family = QStringLiteral("Unknown ") + QString::number(cpuType, 16); break;
    }
    // Type 18 without the 64-bit flag gives "PowerPC 32-bit"; an unmatched type gives "Unknown "
    // plus its hex value, then " 64-bit" or " 32-bit".
    return family + QLatin1Char(' ') + (wide ? QLatin1String("64") : QLatin1String("32")) + QLatin1String("-bit");
}

QString architectureShortName(std::uint64_t cpuType)
{
    const bool wide = is64Bit(cpuType);
    switch (familyOf(cpuType)) {
    case Family::intel: return wide ? QStringLiteral("x86_64") : QStringLiteral("i386");
    case Family::powerPC: return wide ? QStringLiteral("PPC64") : QStringLiteral("PPC");
    case Family::appleSilicon: return wide ? QStringLiteral("arm64") : QStringLiteral("arm");
    case Family::other: break;
    }
    return QStringLiteral("unkown ") + QString::number(cpuType, 16) +
           (wide ? QLatin1String("_64") : QLatin1String("_32"));
}

std::uint64_t systemCPUArchitecture()
{
    struct Known {
        const char *name;
        std::uint64_t type;
    };
    // Qt's names of the machine's processor family.
    static const Known known[] = {
        {"x86_64", 7 | kCPUArch64Bit}, {"i386", 7},  {"arm64", 12 | kCPUArch64Bit},
        {"arm", 12},                   {"power64", 18 | kCPUArch64Bit}, {"power", 18},
    };
    const QString machine = QSysInfo::currentCpuArchitecture();
    for (const Known &k : known)
        if (machine == QLatin1String(k.name))
            return k.type;
    // A name missing from the table is reported and answers 0 as the type.
    showMessage(QStringLiteral("There's a problem collecting the CPUType in macOSSystem.systemCPUArchitecture"));
    return 0;
}

std::int64_t processIsTranslated()
{
    std::int32_t value = 0;
    std::size_t size = sizeof value;
    if (native::sysctlbyname("sysctl.proc_translated", &value, &size) == -1)
        return errno == ENOENT ? 0 : -1;
    return value;
}

std::optional<QByteArray> sysctl(const QString &name, QString &error)
{
    const QByteArray key = name.toUtf8();
    std::size_t size = 0;
    // This first call passes no buffer and only asks for the size; a failure here shows a message
    // and leaves error untouched.
    if (native::sysctlbyname(key.constData(), nullptr, &size) != 0) {
        showMessage(QStringLiteral("There's a problem collecting \"%1\" in macOSSystem.sysctl").arg(name));
        return std::nullopt;
    }
    QByteArray block(qsizetype(size), '\0');
    if (native::sysctlbyname(key.constData(), block.data(), &size) != 0) {
        // errno is read right after the failing call, so the reason text belongs to that call.
        error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return block;
}

void setMessageDialog(std::function<void(const QString &)> show)
{
    dialog() = std::move(show);
}

} // namespace macOSSystem
