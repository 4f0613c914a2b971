#include "reset_helper/console_app.h"
#include "platform_core/held_folder.h"

int main(int argc, char **argv)
{
    // It holds the files it read until it changes them (held_files.h).
    pcore::raiseOpenFileLimit(true);
    kthelper::App app;
    return app.exec(argc, argv);
}
