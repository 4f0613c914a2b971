// A value as text for log lines: sizes "{w x h}", points "{x x y}",
// rectangles "{{x x y} {w x h}}", Booleans "YES" or "NO", anything else its
// own text conversion.
#pragma once

#include <QString>
#include <QVariant>

namespace TAV2020 {

QString stringValue(const QVariant &value);

} // namespace TAV2020
