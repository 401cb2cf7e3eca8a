// cdrom_standin_services.cpp - neutral stand-ins for the services the drive
// reaches in modules that do not exist yet: the event ring's plain record,
// the save-state disc scope and the netplay queries (no netplay transport in
// this build: the bisect log stays silent). Each module that supplies the
// real service replaces its line here.
#include <cstdint>

int      event_ring_record(int32_t, int32_t) { return 1; }
void     savestate_set_disc_scope(int) {}
int      psx_netplay_cd_bisect_active(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int      psx_netplay_is_resimulating(void) { return 0; }
