#include "utilities/xattr.h"
#include "native/native_path.h"

#include "native/extended_attributes.h"

#include <QFile>

namespace TAV2020 {

bool xattrSet(const QString &path, const QString &name, const QByteArray &value)
{
    return native::xattr::set(native::pathBytes(path).toStdString(), name.toStdString(),
                              std::string_view(value.constData(), value.size()));
}

std::optional<QByteArray> xattrGet(const QString &path, const QString &name)
{
    auto value = native::xattr::get(native::pathBytes(path).toStdString(), name.toStdString());
    if (!value || value->empty())
        return std::nullopt;
    return QByteArray::fromStdString(*value);
}

} // namespace TAV2020
