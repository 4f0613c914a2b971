/*
 * Wraps the platform layer's extended-attribute calls for Qt strings. Paths become byte paths
 * through native::bytePath, and names pass through storedName before each read or write.
 */
#include "utilities/xattr.h"

#include "native/native_path.h"
#include "platform_core/extended_attributes.h"

namespace TAV2020 {

bool xattrSet(const QString &path, const QString &name, const QByteArray &value)
{
    // Only a zero result from writeValue counts as success.
    return pcore::xattr::writeValue(native::bytePath(path), false, pcore::xattr::storedName(name.toStdString()),
                                    std::string_view(value.constData(), std::size_t(value.size())))
           == 0;
}

std::optional<QByteArray> xattrGet(const QString &path, const QString &name)
{
    std::string value;
    // A failed read and an empty value both give nothing, so an empty attribute looks the same as
    // a missing one.
    if (pcore::xattr::readValue(native::bytePath(path), false, pcore::xattr::storedName(name.toStdString()), value)
            != 0
        || value.empty())
        return std::nullopt;
    return QByteArray::fromStdString(value);
}

} // namespace TAV2020
