# `make install` (cmake --install): the programs in bin, the free BIOS, the
# demo cartridge, the C example, the ld65 configurations and the assembly
# include in share/quillon, the documentation in share/doc/quillon. The
# programs find share/quillon from their own location (emulator/core/
# datadir.h), so PREFIX and DESTDIR work as usual and the tree can move.

install(TARGETS quillon quillon-run linetape soundtape tapesound tileconv tokentape
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(QUILLON_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quillon)
set(QUILLON_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/quillon)
install(FILES ${CMAKE_BINARY_DIR}/bios/bioscv.rom DESTINATION ${QUILLON_INSTALL_DATADIR}/bios)
install(FILES ${CMAKE_BINARY_DIR}/roms/cart.bin ${CMAKE_BINARY_DIR}/roms/hello.bin
  ${CMAKE_BINARY_DIR}/roms/graphics.bin ${CMAKE_BINARY_DIR}/roms/sound.bin ${CMAKE_BINARY_DIR}/roms/selftest.bin
  DESTINATION ${QUILLON_INSTALL_DATADIR}/roms)
install(FILES
  ${CMAKE_SOURCE_DIR}/roms/cc65/creativision-8k.cfg
  ${CMAKE_SOURCE_DIR}/roms/cc65/creativision-16k.cfg
  DESTINATION ${QUILLON_INSTALL_DATADIR}/cc65)
install(FILES ${CMAKE_SOURCE_DIR}/roms/bios/bios.inc DESTINATION ${QUILLON_INSTALL_DATADIR}/asminc)
file(GLOB QUILLON_EXAMPLE_SOURCES ${CMAKE_SOURCE_DIR}/roms/examples/*.c ${CMAKE_SOURCE_DIR}/roms/examples/*.h)
install(FILES ${QUILLON_EXAMPLE_SOURCES} DESTINATION ${QUILLON_INSTALL_DOCDIR}/examples)

file(GLOB QUILLON_DOCS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${QUILLON_DOCS} DESTINATION ${QUILLON_INSTALL_DOCDIR})
