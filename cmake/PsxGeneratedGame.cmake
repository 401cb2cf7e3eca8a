# psx_add_generated_game(NAME EXE [SEEDS file] [PARTS n] [EXE_NAME name] [LIGHT] [PROGRAM] [DEPENDS target...])
#
# EXE is a file, or a guest-program target (vandrosel_add_guest_exe) whose
# EXE the build makes first, or a disc image (.cue, .iso, .chd) whose boot
# EXE (SYSTEM.CNF's BOOT line, or EXE_NAME) is translated; DEPENDS names the
# targets that make the file.
# Translates the PS-X EXE with psx-recomp at build time into
# <build>/generated/<NAME>/ and links the harness variant psx-harness-<NAME>
# (built to <build>/bin) that runs the translation; PSX_FORCE_INTERP=1 makes
# the same binary run the interpreter alone. The variant's dispatch file
# takes the place of the built-in zero-record one (an object on the link line
# wins over the archive member of the same symbols). PARTS is the number of
# part files a program of more than 2,000 functions is split into; the tool
# fails when it differs, naming the number to declare. LIGHT marks a
# program built only to compare states with the interpreter: its translation
# is compiled at -Og without debug information and without forced inlining
# of the per-instruction helpers (PSX_GEN_LIGHT), which halves the build's
# slowest compiles (these files run to megabytes of C) and changes no result.
# PROGRAM also links the player's program with the translation, as
# vandrosel-<NAME> in <build>/tests/program_<NAME>/ (a folder of its own: the
# program writes its run report beside itself), its build identity taken
# over the translation too. The tool's JSON report of
# the translation is <build>/generated/<NAME>/<NAME>_report.json.
# psx_generated_outputs(VAR DIR STEM PARTS): the files psx-recomp writes for
# STEM into DIR — <STEM>_full.c, <STEM>_dispatch.c and PARTS part files
# <STEM>_part_NN.c.
function(psx_generated_outputs var dir stem parts)
  set(files "${dir}/${stem}_full.c" "${dir}/${stem}_dispatch.c")
  if(parts GREATER 0)
    math(EXPR last "${parts} - 1")
    foreach(i RANGE ${last})
      if(i LESS 10)
        set(i "0${i}")
      endif()
      list(APPEND files "${dir}/${stem}_part_${i}.c")
    endforeach()
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

function(psx_add_generated_game name exe)
  cmake_parse_arguments(ARG "LIGHT;PROGRAM" "SEEDS;PARTS;EXE_NAME" "DEPENDS" ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/generated/${name}")
  set(parts 0)
  if(ARG_PARTS)
    set(parts ${ARG_PARTS})
  endif()
  psx_generated_outputs(outputs "${out}" ${name} ${parts})
  set(exe_deps "${exe}")
  if(TARGET ${exe})
    get_target_property(_path ${exe} VANDROSEL_GUEST_EXE)
    set(exe_deps ${exe} "${_path}")
    set(exe "${_path}")
  endif()
  set(source_args --exe "${exe}")
  if(exe MATCHES "\\.(cue|CUE|iso|ISO|chd|CHD)$")
    set(source_args --disc "${exe}")
    if(ARG_EXE_NAME)
      list(APPEND source_args --exe-name "${ARG_EXE_NAME}")
    endif()
  endif()
  list(APPEND exe_deps ${ARG_DEPENDS})
  set(seed_args "")
  set(seed_deps "")
  if(ARG_SEEDS)
    set(seed_args --seeds "${ARG_SEEDS}")
    set(seed_deps "${ARG_SEEDS}")
  endif()
  add_custom_command(OUTPUT ${outputs}
    BYPRODUCTS "${out}/${name}_report.json"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
    COMMAND psx-recomp game ${source_args} --out "${out}" --stem ${name} --expect-parts ${parts} ${seed_args}
            --report "${out}/${name}_report.json"
    DEPENDS psx-recomp ${exe_deps} ${seed_deps}
    COMMENT "Translating ${name} with psx-recomp"
    VERBATIM)
  set(target psx-harness-${name})
  # The plain harness's objects, libraries and definitions, and the translation.
  add_executable(${target} ${outputs})
  if(ARG_LIGHT)
    set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS "-Og;-g0;-DPSX_GEN_LIGHT")
  endif()
  target_link_libraries(${target} PRIVATE psx_harness_main vandrosel_mod_builtins)
  # The built-in BIOS translation, when the build makes one (as psx-harness has it).
  target_sources(${target} PRIVATE $<$<TARGET_EXISTS:psx_bios_OpenBIOS>:$<TARGET_OBJECTS:psx_bios_OpenBIOS>>)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(ARG_PROGRAM)
    # The program's objects and libraries (as host/ and tools/recompiler link them) and the translation.
    set(program vandrosel-${name})
    add_executable(${program} ${PROJECT_SOURCE_DIR}/host/startup/main.cpp ${outputs})
    target_link_libraries(${program} PRIVATE vandrosel_host vandrosel_options vandrosel_mod_builtins)
    target_sources(${program} PRIVATE $<$<TARGET_EXISTS:psx_bios_OpenBIOS>:$<TARGET_OBJECTS:psx_bios_OpenBIOS>>)
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/program_${name})
    # Its build identity: the generated library's sources, the translation and the built-in BIOS's.
    get_property(generated GLOBAL PROPERTY VANDROSEL_GENERATED_SOURCES)
    get_property(builtin_bios GLOBAL PROPERTY VANDROSEL_BUILTIN_BIOS_SOURCES)
    vandrosel_add_build_identity(${program} FILES ${generated} ${outputs} ${builtin_bios})
  endif()
endfunction()
