// debug_host_services.h - registers the host's services with the debug
// server's command families (start-up, once).
#pragma once

void host_register_debug_services(void);
void host_register_debug_load_services(void);   // the loading commands (debug_load_services.cpp)
void host_register_debug_video_services(void);  // the renderer and present commands (debug_video_services.cpp)
