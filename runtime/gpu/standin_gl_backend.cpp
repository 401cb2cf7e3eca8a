// standin_gl_backend.cpp - neutral stand-in for the OpenGL renderer until it
// exists: no table, so a request for OpenGL falls back to software. The
// renderer's own module replaces this file.
#include "gpu/gpu_services.h"

const GpuRenderBackend* gl_backend_get(void) { return nullptr; }
