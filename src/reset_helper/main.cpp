#include "reset_helper/console_app.h"
#include "reset_helper/held_folder.h"

int main(int argc, char **argv)
{
    raiseOpenFileLimit();
    App app;
    return app.exec(argc, argv);
}
