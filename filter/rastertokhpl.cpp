// rastertokhpl: the CUPS filter program.
#include "filter/filter_main.h"

int main(int argc, char** argv)
{
    return rastertokhpl_main(argc, argv);
}
