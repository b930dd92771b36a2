// The emulator program: everything lives in the machine library, so the
// start-up sequence can be tested without this file.
#include "desktop/startup.h"

int main(int argc, char** argv)
{
    return quillonMain(argc, argv);
}
