// Puts the program's own style in force for a test, as App does at start-up,
// and the style that was in force back at its end.
#pragma once

#include "app_shell/program_style.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace tmtest {

struct ProgramStyleInForce {
    const QString before = QApplication::style()->name();
    ProgramStyleInForce() { QApplication::setStyle(new ProgramStyle); }
    ~ProgramStyleInForce() { QApplication::setStyle(QStyleFactory::create(before)); }
    ProgramStyleInForce(const ProgramStyleInForce &) = delete;
    ProgramStyleInForce &operator=(const ProgramStyleInForce &) = delete;
};

} // namespace tmtest
