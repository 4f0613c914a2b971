/*
 * Names the machine's graphics device from sysfs. graphicsDeviceName walks the card<N> entries of
 * a DRM folder in numeric order and takes the first whose device has a readable vendor file,
 * building "<vendor> <device> (<driver>)". Names come from the first pci.ids list that knows the
 * vendor. Otherwise vendorName's small table or the hex number stands for the vendor, and "0x<id>"
 * for the device. MTLDevice::systemDefaultDevice wraps that name in an object and gives nullptr
 * when it is empty.
 */
#include "native/graphics_device.h"

#include "native/class_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace native {

namespace {

QString readLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line is read, trimmed of its newline. An unreadable file gives an empty
    // string, which callers treat as no value.
    return QString::fromUtf8(f.readLine()).trimmed();
}

// "0x8086" -> "8086"
QString hexId(const QString &text)
{
    QString id = text.toLower();
    if (id.startsWith(QLatin1String("0x")))
        id.remove(0, 2);
    return id;
}

struct PciNames {
    QString vendor, device;
};

PciNames namesFromIdList(const QString &vendor, const QString &device)
{
    for (const char *path : {"/usr/share/hwdata/pci.ids", "/usr/share/misc/pci.ids"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        PciNames names;
        // In pci.ids a vendor sits on an unindented line "<id>  <name>", its devices on lines with
        // one tab, and subdevices on lines with two tabs. inVendor marks being inside the wanted
        // vendor's block. The next unindented line ends the search, so a device missing from the
        // list leaves device empty but keeps vendor.
        bool inVendor = false;
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            if (!line.startsWith(QLatin1Char('\t'))) {
                if (inVendor)
                    break;
                inVendor = line.startsWith(vendor + QLatin1String("  "));
                if (inVendor)
                    names.vendor = line.mid(vendor.size() + 2).trimmed();
            } else if (inVendor && !line.startsWith(QLatin1String("\t\t"))
                       && line.mid(1).startsWith(device + QLatin1String("  "))) {
                // size + 3 skips the tab and the two spaces, so "\t1234  Name" gives "Name".
                names.device = line.mid(device.size() + 3).trimmed();
                break;
            }
        }
        // A list that lacks the vendor is passed over for the next path.
        if (!names.vendor.isEmpty())
            return names;
    }
    return {};
}

QString vendorName(const QString &vendor)
{
    static const QHash<QString, QString> known = {
        {QStringLiteral("8086"), QStringLiteral("Intel")},   {QStringLiteral("1002"), QStringLiteral("AMD")},
        {QStringLiteral("10de"), QStringLiteral("NVIDIA")},  {QStringLiteral("1af4"), QStringLiteral("Virtio")},
        {QStringLiteral("15ad"), QStringLiteral("VMware")},  {QStringLiteral("1234"), QStringLiteral("QEMU")},
        {QStringLiteral("1a03"), QStringLiteral("ASPEED")},  {QStringLiteral("80ee"), QStringLiteral("VirtualBox")},
    };
    return known.value(vendor, QStringLiteral("0x") + vendor);
}

} // namespace

QString graphicsDeviceName(const QString &drmFolder)
{
    static const QRegularExpression card(QStringLiteral("^card\\d+$"));
    QStringList cards = QDir(drmFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    cards = cards.filter(card);
    // Sorted by number rather than text, so card10 comes after card2.
    std::sort(cards.begin(), cards.end(), [](const QString &a, const QString &b) {
        return a.mid(4).toInt() < b.mid(4).toInt();
    });
    for (const QString &c : cards) {
        const QString device = drmFolder + QLatin1Char('/') + c + QStringLiteral("/device");
        const QString vendorId = hexId(readLine(device + QStringLiteral("/vendor")));
        const QString deviceId = hexId(readLine(device + QStringLiteral("/device")));
        if (vendorId.isEmpty())
            continue;
        // The driver is the last component of the device's driver link target. With no link the
        // name is empty, and no parentheses are added.
        const QString driver = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).symLinkTarget()).fileName();
        const PciNames names = namesFromIdList(vendorId, deviceId);
        QString name = names.vendor.isEmpty() ? vendorName(vendorId) : names.vendor;
        name += QLatin1Char(' ') + (names.device.isEmpty() ? QStringLiteral("0x") + deviceId : names.device);
        if (!driver.isEmpty())
            name += QStringLiteral(" (") + driver + QLatin1Char(')');
        return name;
    }
    return QString();
}

NATIVE_DEFINE_CLASS(MTLDevice, NSObject, {"name"}, {})

Ref<MTLDevice> MTLDevice::systemDefaultDevice(const QString &drmFolder)
{
    QString name = graphicsDeviceName(drmFolder);
    if (name.isEmpty())
        return nullptr;
    return Ref<MTLDevice>::adopt(new MTLDevice(std::move(name)));
}

} // namespace native
