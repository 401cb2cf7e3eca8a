/*
** plat_desktop_posix.cpp -- POSIX implementation of plat_desktop.h.
**
** The portal question goes to the session bus through the system's D-Bus
** library, loaded when asked; a machine without the library, without a
** session bus or without the portal answers no.  The few library functions
** used are declared here by their C signatures; the error record is an
** opaque block larger than the library's own, initialised by the library.
*/
#include "platform/plat_desktop.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/plat_dl.h"

namespace {

struct DbusError {
  void* words[8]; /* the library's error record fits in this block */
};
typedef void (*ErrorInitFn)(DbusError*);
typedef void (*ErrorFreeFn)(DbusError*);
typedef void* (*BusGetPrivateFn)(int bus_type, DbusError*);
typedef unsigned int (*NameHasOwnerFn)(void* conn, const char* name, DbusError*);
typedef void (*ConnectionFn)(void* conn);
enum { DBUS_BUS_SESSION = 0 };

bool portal_has_owner() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || bus[0] == '\0' || std::strncmp(bus, "disabled:", 9) == 0) return false;
  char err[256];
  PlatLibrary* lib = plat_dl_open("libdbus-1.so.3", err, sizeof err);
  if (lib == nullptr) return false;
  auto init = reinterpret_cast<ErrorInitFn>(plat_dl_symbol(lib, "dbus_error_init", err, sizeof err));
  auto free_error = reinterpret_cast<ErrorFreeFn>(plat_dl_symbol(lib, "dbus_error_free", err, sizeof err));
  auto get = reinterpret_cast<BusGetPrivateFn>(plat_dl_symbol(lib, "dbus_bus_get_private", err, sizeof err));
  auto has_owner = reinterpret_cast<NameHasOwnerFn>(plat_dl_symbol(lib, "dbus_bus_name_has_owner", err, sizeof err));
  auto close = reinterpret_cast<ConnectionFn>(plat_dl_symbol(lib, "dbus_connection_close", err, sizeof err));
  auto unref = reinterpret_cast<ConnectionFn>(plat_dl_symbol(lib, "dbus_connection_unref", err, sizeof err));
  bool owned = false;
  if (init != nullptr && free_error != nullptr && get != nullptr && has_owner != nullptr && close != nullptr &&
      unref != nullptr) {
    DbusError e;
    std::memset(&e, 0, sizeof e);
    init(&e);
    void* conn = get(DBUS_BUS_SESSION, &e);
    free_error(&e);
    if (conn != nullptr) {
      init(&e);
      owned = has_owner(conn, "org.freedesktop.portal.Desktop", &e) != 0;
      free_error(&e);
      close(conn);
      unref(conn);
    }
  }
  plat_dl_close(lib);
  return owned;
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool plat_desktop_file_dialog_available(void) { return portal_has_owner() || on_path("zenity"); }
