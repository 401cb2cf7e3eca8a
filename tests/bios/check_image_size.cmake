# check_image_size.cmake - fails unless IMAGE is exactly SIZE bytes.
# cmake -DIMAGE=<file> -DSIZE=<bytes> -P check_image_size.cmake
if(NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "test BIOS image ${IMAGE} was not written")
endif()
file(SIZE "${IMAGE}" _size)
if(NOT _size EQUAL SIZE)
  message(FATAL_ERROR "test BIOS image ${IMAGE} is ${_size} bytes, expected ${SIZE}")
endif()
