# hd_gl_case.cmake - one end-to-end HD texture case of the hd_texture guest
# program under the OpenGL renderer (CTest driver): the pack made as a new
# user would make it, the runs, the checks.
#
#   cmake -DHARNESS=<exe> -DCHECK=<hd_scene_check> -DEXE=<hd_texture.exe> -DOUT=<dir> -DCASE=<name> -P hd_gl_case.cmake
#
# Cases: dump (the dump through the renderer equals the software run's),
# xxh3 (one replacement of the whole texture), composition (two halves),
# crc (a CRC-keyed replacement), residency (a save state brings the CRC-keyed
# tracking back; without its side file the native texture shows).
set(sw "--direct;--exe;${EXE};--max-frames;120")
# 60 frames under OpenGL: the preload pins the replacements before the first.
set(gl "--direct;--exe;${EXE};--max-frames;60;--renderer;opengl;--scale;4;--present")

function(run what)
  execute_process(COMMAND ${HARNESS} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  if(NOT rc EQUAL 124)
    message(FATAL_ERROR "${what}: psx-harness exited with ${rc}, expected 124 (the frame cap)\n${out}${err}")
  endif()
endfunction()

function(check what)
  execute_process(COMMAND ${CHECK} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: ${out}${err}")
  endif()
endfunction()

function(fresh dir)
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/config.yaml" "ReducePaletteRange: false\n")
endfunction()

set(o "${OUT}/${CASE}")
file(REMOVE_RECURSE "${o}")
file(MAKE_DIRECTORY "${o}")
set(pack "${o}/pack")

if(CASE STREQUAL "dump")
  fresh("${o}/sw")
  fresh("${o}/gl")
  run("software dump" ${sw} --hd-textures ${o}/sw --hd-dump)
  run("OpenGL dump" ${gl} --hd-textures ${o}/gl --hd-dump)
  check("the dumps" same-dumps ${o}/sw ${o}/gl)
elseif(CASE STREQUAL "xxh3" OR CASE STREQUAL "composition")
  fresh("${o}/dumped")
  run("the dump" ${sw} --hd-textures ${o}/dumped --hd-dump)
  fresh("${pack}")
  if(CASE STREQUAL "xxh3")
    check("recolouring" recolour ${o}/dumped ${pack} 255 0 255 256)
  else()
    check("splitting" split ${o}/dumped ${pack})
  endif()
  run("the native run" ${gl} --window-png ${o}/base.png)
  run("the replaced run" ${gl} --hd-textures ${pack} --window-png ${o}/replaced.png)
  if(CASE STREQUAL "xxh3")
    check("the picture" sprite ${o}/replaced.png ${o}/base.png 255 0 255)
  else()
    check("the picture" halves ${o}/replaced.png 255 0 255 0 255 0)
  endif()
elseif(CASE STREQUAL "crc" OR CASE STREQUAL "residency")
  run("the VRAM" ${sw} --vram-raw ${o}/vram.raw)
  file(MAKE_DIRECTORY "${pack}")
  check("the CRC-keyed name" crc ${o}/vram.raw ${pack} 255 0 255)
  run("the native run" ${gl} --window-png ${o}/base.png)
  if(CASE STREQUAL "crc")
    run("the replaced run" ${gl} --hd-textures ${pack} --window-png ${o}/replaced.png)
    check("the picture" sprite ${o}/replaced.png ${o}/base.png 255 0 255)
  else()
    set(states "${o}/states")
    run("the save" ${gl} --hd-textures ${pack} --state-dir ${states} --save-slot 2@30)
    file(GLOB_RECURSE side "${states}/*.hdres")
    if(NOT side)
      message(FATAL_ERROR "the save left no hdres side file")
    endif()
    run("the load" ${gl} --hd-textures ${pack} --state-dir ${states} --load-slot 2 --window-png ${o}/loaded.png)
    check("the loaded picture" sprite ${o}/loaded.png ${o}/base.png 255 0 255)
    file(REMOVE ${side})
    run("the load without hdres" ${gl} --hd-textures ${pack} --state-dir ${states} --load-slot 2
        --window-png ${o}/native.png)
    check("the native picture" same-picture ${o}/native.png ${o}/base.png)
  endif()
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
