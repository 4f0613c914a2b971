// The graphics device of the machine, read from the kernel's DRM devices
// (/sys/class/drm/card<N>/device): vendor and device numbers and the driver.
// Its name is "<vendor> <device> (<driver>)", with names from the PCI id
// list when the system has one (hwdata / pciutils), else the numbers.
#pragma once

#include "native/object.h"

namespace native {

// The name of the first DRM card under the folder; empty when there is none
// or it cannot be read.
QString graphicsDeviceName(const QString &drmFolder = QStringLiteral("/sys/class/drm"));

// The device object that Metal::MTLDevice_name reads: the same name, held.
class MTLDevice : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    // The first DRM card under the folder; nullptr when there is none.
    static Ref<MTLDevice> systemDefaultDevice(const QString &drmFolder = QStringLiteral("/sys/class/drm"));

    const QString &name() const { return m_name; }
    QString description() const override { return m_name; }

private:
    explicit MTLDevice(QString name) : m_name(std::move(name)) {}
    QString m_name;
};

} // namespace native
