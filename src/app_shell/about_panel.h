// The standard About panel: the program's icon and name, its version text
// and its copyright. One panel at a time; asking again brings it forward.
#pragma once

#include <QString>

class QWidget;

namespace TAV2020 {

void orderFrontStandardAboutPanel(const QString &copyright, const QString &version);
// The panel while it is open, or nullptr.
QWidget *aboutPanel();

} // namespace TAV2020
