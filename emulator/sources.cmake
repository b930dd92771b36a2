# The machine library's sources, for every build of it: the desktop build
# (emulator/CMakeLists.txt) and the browser build (web/CMakeLists.txt)
# include this file, so the two cannot disagree about what the machine is.
# Every device and file format under emulator/ belongs to it; the programs'
# own files (runner/: quillon-run) do not.
file(GLOB_RECURSE QUILLON_MACHINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*/*.cpp)
list(FILTER QUILLON_MACHINE_SOURCES EXCLUDE REGEX "/runner/[^/]*$")
