#include "reset_helper/console_app.h"

int main(int argc, char **argv)
{
    App app;
    return app.exec(argc, argv);
}
