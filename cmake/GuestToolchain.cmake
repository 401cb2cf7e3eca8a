# Guest toolchain: builds small MIPS programs for the console (test programs)
# with the Debian cross compiler and packs them into PS-X EXE files.
#
# vandrosel_add_guest_exe(<name>
#     SOURCES <file.c|file.S>...
#     [DEFINES <NAME=value>...]     preprocessor definitions of every source
#     [LINKER_SCRIPT <file.ld>]     default: tests/guest/psx.ld
#     [OUTPUT_DIR <dir>])           default: the current binary directory
#
# Compiles each source for the R3000 (MIPS I, soft float, no PIC, nothing
# gp-relative, no C library), links them with the linker script and packs the
# ELF into <OUTPUT_DIR>/<name>.exe with the host tool elf2psxexe (a target the
# caller's project defines, see tests/guest). The result is the custom target
# guest_<name>, part of the default build, whose property VANDROSEL_GUEST_EXE
# holds the path of the .exe (the linked ELF sits beside it as <name>.elf).
#
# Without mipsel-linux-gnu-gcc the function says so once and defines nothing,
# so tests that need a guest program check `if(TARGET guest_<name>)`.
#
# libgcc is not linked: Debian's mipsel libgcc is MIPS32 position-independent
# code that the R3000 cannot run, so guest programs avoid what needs it
# (64-bit division, floating point).

find_program(VANDROSEL_GUEST_CC NAMES mipsel-linux-gnu-gcc
             DOC "C compiler for guest (MIPS R3000) test programs")

set(VANDROSEL_GUEST_CFLAGS
    -march=r3000 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -nostdlib
    -O2 -ffreestanding -fno-builtin -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -std=gnu11 -Wall -Wextra -Werror
    CACHE STRING "Flags for every guest compile and link (a list)")
mark_as_advanced(VANDROSEL_GUEST_CC VANDROSEL_GUEST_CFLAGS)

function(vandrosel_add_guest_exe name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT;OUTPUT_DIR" "SOURCES;DEFINES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vandrosel_add_guest_exe(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vandrosel_add_guest_exe(${name}): no SOURCES")
  endif()

  if(NOT VANDROSEL_GUEST_CC)
    get_property(_told GLOBAL PROPERTY VANDROSEL_GUEST_CC_MISSING_TOLD)
    if(NOT _told)
      message(STATUS "Guest toolchain: mipsel-linux-gnu-gcc not found; guest programs "
                     "are not built and the tests that run them skip "
                     "(install gcc-mipsel-linux-gnu and binutils-mipsel-linux-gnu)")
      set_property(GLOBAL PROPERTY VANDROSEL_GUEST_CC_MISSING_TOLD TRUE)
    endif()
    return()
  endif()
  # The packer (elf2psxexe) lives with the guest tests; a build without them
  # (the sanitizer configuration) builds no guest programs.
  if(NOT VANDROSEL_GUEST_TESTS)
    return()
  endif()

  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT "${PROJECT_SOURCE_DIR}/tests/guest/psx.ld")
  endif()
  get_filename_component(_ld "${ARG_LINKER_SCRIPT}" ABSOLUTE)
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  get_filename_component(_out_dir "${ARG_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(_obj_dir "${CMAKE_CURRENT_BINARY_DIR}/guest_${name}.dir")
  set(_elf "${_out_dir}/${name}.elf")
  set(_exe "${_out_dir}/${name}.exe")

  set(_defines "")
  foreach(_d IN LISTS ARG_DEFINES)
    list(APPEND _defines "-D${_d}")
  endforeach()
  set(_objects "")
  foreach(_src IN LISTS ARG_SOURCES)
    get_filename_component(_abs "${_src}" ABSOLUTE)
    file(RELATIVE_PATH _rel "${CMAKE_CURRENT_SOURCE_DIR}" "${_abs}")
    string(REPLACE ".." "__" _rel "${_rel}")
    set(_obj "${_obj_dir}/${_rel}.o")
    get_filename_component(_obj_parent "${_obj}" DIRECTORY)
    add_custom_command(
      OUTPUT "${_obj}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_obj_parent}"
      COMMAND ${VANDROSEL_GUEST_CC} ${VANDROSEL_GUEST_CFLAGS} ${_defines} -MD -MF "${_obj}.d" -c "${_abs}" -o "${_obj}"
      DEPENDS "${_abs}"
      DEPFILE "${_obj}.d"
      COMMENT "Guest compile ${name}: ${_rel}"
      VERBATIM)
    list(APPEND _objects "${_obj}")
  endforeach()

  add_custom_command(
    OUTPUT "${_elf}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_out_dir}"
    COMMAND ${VANDROSEL_GUEST_CC} ${VANDROSEL_GUEST_CFLAGS} -static -T "${_ld}"
            -Wl,--build-id=none ${_objects} -o "${_elf}"
    DEPENDS ${_objects} "${_ld}"
    COMMENT "Guest link ${name}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT "${_exe}"
    COMMAND elf2psxexe "${_elf}" "${_exe}"
    DEPENDS "${_elf}" elf2psxexe
    COMMENT "Guest pack ${name}.exe"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS "${_exe}")
  set_target_properties(guest_${name} PROPERTIES VANDROSEL_GUEST_EXE "${_exe}")
endfunction()
