#include "reset_helper/console_app.h"
#include "platform_core/held_folder.h"

int main(int argc, char **argv)
{
    pcore::raiseOpenFileLimit();
    kthelper::App app;
    return app.exec(argc, argv);
}
