# psx_add_generated_bios(NAME ROM file [BUILTIN] [PARTS n] [DEPENDS target...])
#
# Translates the BIOS image ROM with psx-recomp bios at build time into
# <build>/generated/<NAME>/ (stem NAME) and makes the object library
# psx_bios_<NAME> of the translation. Its dispatch file holds the backend
# <NAME>_psx_bios_backend; with BUILTIN also the built-in registry the
# program seeds its BIOS registry from, which takes the place of the
# committed zero-record glue: a program links the objects
# ($<TARGET_OBJECTS:psx_bios_<NAME>>), which win over the archive member of
# the same symbols, and names the sources in its build identity (the global
# property VANDROSEL_BUILTIN_BIOS_SOURCES lists them). PARTS is the number of part files the functions go to;
# the tool fails when it differs, naming the number to declare. DEPENDS
# names the targets that make the ROM.
function(psx_add_generated_bios name)
  cmake_parse_arguments(ARG "BUILTIN" "ROM;PARTS" "DEPENDS" ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/generated/${name}")
  set(parts 0)
  if(ARG_PARTS)
    set(parts ${ARG_PARTS})
  endif()
  psx_generated_outputs(outputs "${out}" ${name} ${parts})
  set(builtin "")
  if(ARG_BUILTIN)
    set(builtin --builtin)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
    COMMAND psx-recomp bios --rom "${ARG_ROM}" --stem ${name} --out "${out}" --expect-parts ${parts} ${builtin}
            --report "${out}/${name}_report.json"
    DEPENDS psx-recomp "${ARG_ROM}" ${ARG_DEPENDS}
    COMMENT "Translating the BIOS ${name} with psx-recomp"
    VERBATIM)
  if(ARG_BUILTIN)
    set_property(GLOBAL PROPERTY VANDROSEL_BUILTIN_BIOS_SOURCES ${outputs})
  endif()
  add_library(psx_bios_${name} OBJECT ${outputs})
  target_link_libraries(psx_bios_${name} PRIVATE vandrosel_runtime vandrosel_options)
  if(ARG_DEPENDS)
    add_dependencies(psx_bios_${name} ${ARG_DEPENDS})
  endif()
endfunction()
