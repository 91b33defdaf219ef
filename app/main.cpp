// The lumetray tray program.
#include "app/startup.h"

int main(int argc, char** argv)
{
    return lumetray_main(argc, argv);
}
