# Building C programs for the console with cc65. Included by the directories
# that build them.

find_program(CL65 cl65 REQUIRED)
find_program(CC65 cc65 REQUIRED)
find_program(CA65 ca65 REQUIRED)

# quillon_cc65(<target> OUTPUT <out.bin> SOURCES <file.c|file.s>...
#              [CONFIG <file.cfg>] [DEFINES <NAME>...] [DEPENDS <file>...]
#              [LABELS <out.lbl>] [DBGFILE <out.dbg>])
# Builds one C program for the console with cc65 (cl65 -t creativision):
# each source compiled into the build tree, then linked with cc65's own
# configuration for a 4 KiB cartridge or with CONFIG, and the linker's label
# file written to LABELS (ld65 -Ln). With DBGFILE the program is built with
# debug information (cc65 -g, ca65 -g) and the linker writes it there
# (ld65 --dbgfile), naming each C source by its absolute path. <target> is a custom target that other
# targets can depend on.
#
# A C source is compiled by cc65 and assembled by ca65 in two steps, each
# naming its output in the target's own directory: cl65 -c would leave its
# intermediate assembly file beside the source, where two programs built
# from the same source at once would overwrite each other's.
function(quillon_cc65 target)
  cmake_parse_arguments(A "" "OUTPUT;CONFIG;LABELS;DBGFILE" "SOURCES;DEFINES;DEPENDS" ${ARGN})
  set(objdir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(defines "")
  foreach(d ${A_DEFINES})
    list(APPEND defines -D${d})
  endforeach()
  set(objs "")
  set(compile "")
  set(debug "")
  if(A_DBGFILE)
    set(debug -g)
  endif()
  foreach(s ${A_SOURCES})
    get_filename_component(src "${s}" ABSOLUTE)
    get_filename_component(name "${s}" NAME)
    set(obj "${objdir}/${name}.o")
    list(APPEND objs "${obj}")
    get_filename_component(ext "${s}" LAST_EXT)
    if(ext STREQUAL ".c")
      set(asm "${objdir}/${name}.s")
      list(APPEND compile COMMAND ${CC65} -t creativision -O ${debug} ${defines} -o "${asm}" "${src}")
      list(APPEND compile COMMAND ${CA65} -t creativision ${debug} -o "${obj}" "${asm}")
    else()
      list(APPEND compile COMMAND ${CA65} -t creativision ${debug} ${defines} -o "${obj}" "${src}")
    endif()
    list(APPEND deps "${src}")
  endforeach()
  set(link_config "")
  if(A_CONFIG)
    get_filename_component(cfg "${A_CONFIG}" ABSOLUTE)
    set(link_config -C "${cfg}")
    list(APPEND deps "${cfg}")
  endif()
  set(outputs "${A_OUTPUT}")
  if(A_LABELS)
    list(APPEND link_config -Ln "${A_LABELS}")
    list(APPEND outputs "${A_LABELS}")
  endif()
  if(A_DBGFILE)
    list(APPEND link_config -g -Wl "--dbgfile,${A_DBGFILE}")
    list(APPEND outputs "${A_DBGFILE}")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${objdir}"
    ${compile}
    COMMAND ${CL65} -t creativision ${link_config} -o "${A_OUTPUT}" ${objs}
    DEPENDS ${deps} ${A_DEPENDS}
    COMMENT "Building the C program ${A_OUTPUT} with cc65"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
