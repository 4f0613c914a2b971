// The program's information list (name, version, copyright, publisher's
// addresses...) as Qt values.
#pragma once

#include <QString>
#include <QVariant>

namespace BundleInfo {

// The value of a key of the information list as the framework converts it
// (text, number, Boolean, date, list, map); invalid when the key is missing.
QVariant value(const QString &key);
// The same as text; "" when missing.
QString text(const QString &key);

} // namespace BundleInfo
