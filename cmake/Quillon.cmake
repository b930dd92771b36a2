# Shared build helpers.

find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)

# quillon_assemble(<target> SOURCE <file.s> CONFIG <file.cfg> OUTPUT <out.bin>
#                  [INCLUDES <dir>...])
# Assembles one 6502 program with ca65/ld65 into a raw binary. <target> is a
# custom target that other targets can depend on.
function(quillon_assemble target)
  cmake_parse_arguments(A "" "SOURCE;CONFIG;OUTPUT" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(src "${A_SOURCE}" ABSOLUTE)
  get_filename_component(cfg "${A_CONFIG}" ABSOLUTE)
  get_filename_component(name "${A_OUTPUT}" NAME_WE)
  set(obj "${CMAKE_CURRENT_BINARY_DIR}/${target}.o")
  set(incs "")
  foreach(d ${A_INCLUDES})
    get_filename_component(dabs "${d}" ABSOLUTE)
    list(APPEND incs -I "${dabs}")
  endforeach()
  get_filename_component(srcdir "${src}" DIRECTORY)
  add_custom_command(
    OUTPUT "${A_OUTPUT}"
    COMMAND ${CA65} -I "${srcdir}" ${incs} -o "${obj}" "${src}"
    COMMAND ${LD65} -C "${cfg}" -o "${A_OUTPUT}" "${obj}"
    DEPENDS "${src}" "${cfg}" ${A_DEPENDS}
    COMMENT "Assembling ${A_SOURCE}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${A_OUTPUT}")
endfunction()

# quillon_add_gtest(<name> <sources>...): a GoogleTest executable linked
# against the machine library, registered with CTest.
function(quillon_add_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quillon_desktop quillon_test_support quillon_gtest_main GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    QUILLON_BIN="$<TARGET_FILE:quillon>"
    QUILLON_BUILD_DIR="${CMAKE_BINARY_DIR}"
    QUILLON_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} quillon)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# Adds every immediate subdirectory of the current source dir that has a
# CMakeLists.txt, so areas can be added without touching a shared file.
function(quillon_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
