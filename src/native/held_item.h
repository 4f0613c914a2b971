// The item of a run, held open from the moment the run begins: its folder and
// the item itself, each as an O_PATH descriptor. Commands reach the item from
// the held folder by its name, so that a folder above it that is swapped for
// a link while the run goes on changes nothing.
#pragma once

#include "platform_core/reset_commands.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/types.h>

namespace native {

class HeldItem {
public:
    // Opens the folder of `path` (an absolute path) and the item in it without
    // following a final link; nullptr with the reason when that fails.
    static std::unique_ptr<HeldItem> open(const QByteArray &path, QString *errorText);
    ~HeldItem();
    HeldItem(const HeldItem &) = delete;
    HeldItem &operator=(const HeldItem &) = delete;

    int folder() const { return m_folder; }
    int item() const { return m_item; }
    const QByteArray &name() const { return m_name; }
    // The held item's device and inode, as the tools take it (--held).
    pcore::HeldIdentity identity() const { return {m_device, m_inode}; }
    // The held item's owner now, read from its descriptor; -1 when it cannot be read.
    uid_t owner() const;

    // Where the held item really is now: the held folder's present path and
    // the name ("" when the folder has been deleted).
    QByteArray realPath() const;
    // The name in the held folder still leads to the held item itself.
    bool stillInPlace() const;

private:
    HeldItem(int folder, int item, QByteArray name, dev_t device, ino_t inode);
    int m_folder;
    int m_item;
    QByteArray m_name;
    dev_t m_device;
    ino_t m_inode;
};

} // namespace native
