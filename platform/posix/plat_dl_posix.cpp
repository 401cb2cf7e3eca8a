/*
** plat_dl_posix.cpp -- plat_dl.h on dlopen.
**
** A PlatLibrary* is the dlopen handle itself.  dlerror's text is per thread
** and is read at once after the failing call, so concurrent loads on other
** threads cannot replace it.
*/
#include "platform/plat_dl.h"

#include <cstdio>
#include <dlfcn.h>

static void dl_error(char* err, size_t err_cap, const char* what, const char* name) {
  if (err == nullptr || err_cap == 0) return;
  const char* why = dlerror();
  snprintf(err, err_cap, "%s %s: %s", what, name, why != nullptr ? why : "unknown error");
}

PlatLibrary* plat_dl_open(const char* path, char* err, size_t err_cap) {
  if (err != nullptr && err_cap > 0) err[0] = '\0';
  if (path == nullptr || *path == '\0') {
    if (err != nullptr && err_cap > 0) snprintf(err, err_cap, "cannot load library: empty path");
    return nullptr;
  }
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) dl_error(err, err_cap, "cannot load library", path);
  return static_cast<PlatLibrary*>(h);
}

void* plat_dl_symbol(PlatLibrary* lib, const char* name, char* err, size_t err_cap) {
  if (err != nullptr && err_cap > 0) err[0] = '\0';
  if (lib == nullptr || name == nullptr) {
    if (err != nullptr && err_cap > 0) snprintf(err, err_cap, "cannot look up symbol: no library or name");
    return nullptr;
  }
  dlerror(); /* clear a stale error so a failure below reports its own */
  void* p = dlsym(lib, name);
  if (p == nullptr) dl_error(err, err_cap, "cannot find symbol", name);
  return p;
}

void plat_dl_close(PlatLibrary* lib) {
  if (lib != nullptr) dlclose(lib);
}
