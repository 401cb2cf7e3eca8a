# psx_add_generated_game(NAME EXE [SEEDS file] [PARTS n])
#
# EXE is a file, or a guest-program target (vandrosel_add_guest_exe) whose
# EXE the build makes first.
# Translates the PS-X EXE with psx-recomp at build time into
# <build>/generated/<NAME>/ and links the harness variant psx-harness-<NAME>
# (built to <build>/bin) that runs the translation; PSX_FORCE_INTERP=1 makes
# the same binary run the interpreter alone. The variant's dispatch file
# takes the place of the built-in zero-record one (an object on the link line
# wins over the archive member of the same symbols). PARTS is the number of
# part files a program of more than 2,000 functions is split into; the tool
# fails when it differs, naming the number to declare.
function(psx_add_generated_game name exe)
  cmake_parse_arguments(ARG "" "SEEDS;PARTS" "" ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/generated/${name}")
  set(parts 0)
  if(ARG_PARTS)
    set(parts ${ARG_PARTS})
  endif()
  set(outputs "${out}/${name}_full.cpp" "${out}/${name}_dispatch.cpp")
  if(parts GREATER 0)
    math(EXPR last "${parts} - 1")
    foreach(i RANGE ${last})
      if(i LESS 10)
        set(i "0${i}")
      endif()
      list(APPEND outputs "${out}/${name}_part_${i}.cpp")
    endforeach()
  endif()
  set(exe_deps "${exe}")
  if(TARGET ${exe})
    get_target_property(_path ${exe} VANDROSEL_GUEST_EXE)
    set(exe_deps ${exe} "${_path}")
    set(exe "${_path}")
  endif()
  set(seed_args "")
  set(seed_deps "")
  if(ARG_SEEDS)
    set(seed_args --seeds "${ARG_SEEDS}")
    set(seed_deps "${ARG_SEEDS}")
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
    COMMAND psx-recomp game --exe "${exe}" --out "${out}" --stem ${name} --expect-parts ${parts} ${seed_args}
    DEPENDS psx-recomp ${exe_deps} ${seed_deps}
    COMMENT "Translating ${name} with psx-recomp"
    VERBATIM)
  set(target psx-harness-${name})
  add_executable(${target} ${PROJECT_SOURCE_DIR}/host/harness/psx_harness.cpp
                 ${PROJECT_SOURCE_DIR}/host/harness/harness_disc.cpp
                 ${PROJECT_SOURCE_DIR}/host/harness/harness_calls.cpp ${outputs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/host/harness)
  # The same libraries and definitions as the plain harness.
  get_target_property(_libs psx-harness LINK_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${_libs})
  get_target_property(_defs psx-harness COMPILE_DEFINITIONS)
  if(_defs)
    target_compile_definitions(${target} PRIVATE ${_defs})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
