# cmake -DQUILLON_SOURCE=<source tree> -DWORK=<scratch dir> -P build_tree.cmake
#
# Builds two programs from one C source at once, as tests/cc65 builds
# pages8 and pages16, with quillon_cc65 in a scratch project whose source
# directory has a directory in the place of every file a compiler could
# leave beside the source (pages.s, pages.o). The build must succeed and
# leave the source directory as it was: every generated file goes into the
# build tree, and two builds of one source never share a file.
file(REMOVE_RECURSE "${WORK}")
set(src "${WORK}/source")
file(MAKE_DIRECTORY "${src}/pages.s" "${src}/pages.o")
file(COPY "${QUILLON_SOURCE}/tests/cc65/pages.c" "${QUILLON_SOURCE}/tests/cc65/verdict.h"
     "${QUILLON_SOURCE}/roms/cc65/creativision-8k.cfg" "${QUILLON_SOURCE}/roms/cc65/creativision-16k.cfg"
     DESTINATION "${src}")
file(WRITE "${src}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.16)
project(cc65_build_tree NONE)
list(APPEND CMAKE_MODULE_PATH \"${QUILLON_SOURCE}/cmake\")
include(Cc65)
quillon_cc65(p8 OUTPUT \${CMAKE_CURRENT_BINARY_DIR}/pages8.bin SOURCES pages.c CONFIG creativision-8k.cfg)
quillon_cc65(p16 OUTPUT \${CMAKE_CURRENT_BINARY_DIR}/pages16.bin SOURCES pages.c
             CONFIG creativision-16k.cfg DEFINES CODE_PAGES)
")
file(GLOB before RELATIVE "${src}" "${src}/*")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${src}" -B "${WORK}/build" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the scratch project failed: ${status}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/build" -j 2 RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building two programs from one source failed:\n${out}")
endif()
foreach(program pages8 pages16)
  if(NOT EXISTS "${WORK}/build/${program}.bin")
    message(FATAL_ERROR "${program}.bin was not built")
  endif()
endforeach()
file(GLOB after RELATIVE "${src}" "${src}/*")
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the build wrote into the source directory: before ${before}, after ${after}")
endif()
file(REMOVE_RECURSE "${WORK}")
