# The build identity start-up prints ("vandrosel: execution=ENHANCED
# identity=..."): the SHA-256 over the names and contents of the generated
# sources a program is built from. The tool build_identity
# (generated/tools/build_identity.cpp) computes it at build time into a
# source defining g_host_build_identity, and the step depends on exactly
# those files, so a source regenerated in place changes the identity with
# no new configuration.
#
# vandrosel_build_identity_source(VAR NAME name FILES file...)
#   Defines the step in the current directory, writing
#   identity/<name>_build_identity.cpp; VAR receives that source's path,
#   for a target of this directory to compile.
# vandrosel_add_build_identity(TARGET FILES file...)
#   The identity of the program TARGET: the step and an object library of
#   its own whose object goes on TARGET's link line ahead of every library,
#   so it takes the place of the generated library's (the identity of
#   generated/ alone, which is what programs that link nothing more get).
#
# A file's name is its path below the build folder when it lies there, else
# below the source tree, else the path as given. VANDROSEL_BUILD_IDENTITY_TOOL
# names the tool, a target or a file (default: the target build_identity).

# The tool's arguments for files: "<name>=<absolute path>" each, into VAR.
function(vandrosel_build_identity_inputs var)
  set(pairs "")
  foreach(f IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH f NORMALIZE)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${f}" NORMALIZE in_build)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${f}" NORMALIZE in_tree)
    set(name "${f}")
    if(in_build)
      cmake_path(RELATIVE_PATH f BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE name)
    elseif(in_tree)
      cmake_path(RELATIVE_PATH f BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE name)
    endif()
    list(APPEND pairs "${name}=${f}")
  endforeach()
  set(${var} ${pairs} PARENT_SCOPE)
endfunction()

function(vandrosel_build_identity_source var)
  cmake_parse_arguments(ARG "" "NAME" "FILES" ${ARGN})
  if(NOT ARG_FILES)
    message(FATAL_ERROR "vandrosel_build_identity_source(${ARG_NAME}): no generated sources to identify")
  endif()
  set(tool build_identity)
  if(VANDROSEL_BUILD_IDENTITY_TOOL)
    set(tool "${VANDROSEL_BUILD_IDENTITY_TOOL}")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/identity/${ARG_NAME}_build_identity.cpp")
  vandrosel_build_identity_inputs(pairs ${ARG_FILES})
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/identity"
    COMMAND ${tool} "${out}" ${pairs}
    DEPENDS ${tool} ${ARG_FILES}
    COMMENT "Build identity of ${ARG_NAME}"
    VERBATIM)
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

# Also records the tool's arguments in TARGET's property VANDROSEL_BUILD_IDENTITY_INPUTS.
function(vandrosel_add_build_identity target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  vandrosel_build_identity_source(src NAME ${target} FILES ${ARG_FILES})
  add_library(${target}_build_identity OBJECT "${src}")
  if(TARGET vandrosel_options)
    target_link_libraries(${target}_build_identity PRIVATE vandrosel_options)
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_build_identity>)
  vandrosel_build_identity_inputs(pairs ${ARG_FILES})
  set_property(TARGET ${target} PROPERTY VANDROSEL_BUILD_IDENTITY_INPUTS ${pairs})
endfunction()
