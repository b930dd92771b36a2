// Where an installed program finds its data.
//
// `make install` puts the programs in PREFIX/bin and the free BIOS, the demo
// cartridge and the ld65 configurations under PREFIX/share/quillon
// (bios/bioscv.rom, roms/cart.bin, cc65/). The programs find that directory
// from their own location, so the installed tree can be moved whole
// (DESTDIR, another PREFIX) and still works from any working directory. In
// the build tree the same files sit beside the programs instead.
#pragma once
#include <string>

// The directory the running program sits in, or "." when the system cannot
// say.
std::string programDirectory();

// The installed data directory of the running program: PREFIX/share/quillon
// for a program in PREFIX/bin. It may not exist (a program in the build
// tree).
std::string installedDataDirectory();
