// psx_host_frame.h - what the GPU core needs of the host frame loop: the
// present callback run at every vblank.
//
// Until the frame loop exists runtime/standin/standin_host_frame.cpp stands in:
// it only counts the host frame (diagnostic records and the widescreen stamps
// read that count).
#pragma once

void sdl_vblank_present(void);   // the present callback the host installs
