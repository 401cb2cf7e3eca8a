# Deps.cmake -- imported targets for the libraries Debian 12 lacks, which
# scripts/setup.sh (through scripts/build_deps.sh) builds from Debian trixie's
# source packages into VANDROSEL_DEPS_PREFIX:
#
#   vandrosel::sdl3   SDL 3.2 (static, back ends loaded at run time)
#   vandrosel::chdr   libchdr (static, Debian's zlib and zstd)
#   vandrosel::imgui  Dear ImGui 1.90.1 with the SDL3 and OpenGL 3 back ends,
#                     ImWchar 32-bit (IMGUI_USE_WCHAR32)
#
# Only that prefix is searched, so a system copy of any of them never slips
# in; a missing or partial prefix stops configuration with the fix to apply.
# Headers come in as system headers, so project code built with -Werror is
# not held to their warnings.

set(_vandrosel_deps_hint "run scripts/setup.sh (it builds them into ${VANDROSEL_DEPS_PREFIX})")

foreach(_file
    lib/cmake/SDL3/SDL3Config.cmake
    lib/cmake/imgui/imguiConfig.cmake
    lib/libchdr-static.a
    lib/libchdr-lzma.a
    include/libchdr/chd.h)
  if(NOT EXISTS "${VANDROSEL_DEPS_PREFIX}/${_file}")
    message(FATAL_ERROR
      "SDL3, libchdr and Dear ImGui are not built: ${VANDROSEL_DEPS_PREFIX}/${_file} is missing; "
      "${_vandrosel_deps_hint}")
  endif()
endforeach()

# The versions scripts/build_deps.sh pins; a prefix left by an older pin is
# refused instead of half working.
find_package(SDL3 3.2.10 EXACT CONFIG COMPONENTS SDL3-static
             PATHS "${VANDROSEL_DEPS_PREFIX}" NO_DEFAULT_PATH)
find_package(imgui 1.90.1 EXACT CONFIG
             PATHS "${VANDROSEL_DEPS_PREFIX}" NO_DEFAULT_PATH)
if(NOT SDL3_FOUND OR NOT imgui_FOUND)
  message(FATAL_ERROR "SDL3 3.2.10 or Dear ImGui 1.90.1 not usable in ${VANDROSEL_DEPS_PREFIX}; "
                      "${_vandrosel_deps_hint}")
endif()
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(zstd CONFIG REQUIRED)

# SDL3: its own package lists -lm and -pthread; dlopen (for the run-time
# back ends) and clock functions live in libc on bookworm but are named
# anyway for toolchains that still split them out.
add_library(vandrosel::sdl3 INTERFACE IMPORTED GLOBAL)
target_link_libraries(vandrosel::sdl3 INTERFACE
  SDL3::SDL3-static Threads::Threads ${CMAKE_DL_LIBS} m rt)

# libchdr: the library and the LZMA SDK it carries, then Debian's codecs.
if(TARGET zstd::libzstd_shared)
  set(_vandrosel_zstd zstd::libzstd_shared)
else()
  set(_vandrosel_zstd zstd::libzstd_static)
endif()
add_library(vandrosel::chdr_lzma STATIC IMPORTED GLOBAL)
set_target_properties(vandrosel::chdr_lzma PROPERTIES
  IMPORTED_LOCATION "${VANDROSEL_DEPS_PREFIX}/lib/libchdr-lzma.a")
add_library(vandrosel::chdr STATIC IMPORTED GLOBAL)
set_target_properties(vandrosel::chdr PROPERTIES
  IMPORTED_LOCATION "${VANDROSEL_DEPS_PREFIX}/lib/libchdr-static.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VANDROSEL_DEPS_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "vandrosel::chdr_lzma;ZLIB::ZLIB;${_vandrosel_zstd}")

# Dear ImGui: its package already brings SDL3 and IMGUI_USE_WCHAR32.
add_library(vandrosel::imgui INTERFACE IMPORTED GLOBAL)
target_link_libraries(vandrosel::imgui INTERFACE imgui::imgui vandrosel::sdl3)

unset(_vandrosel_zstd)
unset(_vandrosel_deps_hint)
