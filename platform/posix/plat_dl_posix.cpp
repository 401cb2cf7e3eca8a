/*
** plat_dl_posix.cpp -- plat_dl.h on dlopen.
**
** A PlatLibrary* is the dlopen handle itself.  dlerror's text is per thread
** and is read at once after the failing call, so concurrent loads on other
** threads cannot replace it.
*/
#include "platform/plat_dl.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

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

/* The library's entry in the dynamic linker's list is the one loaded at its
** link map's base address under its link map's name. */
struct ExtentQuery {
  const struct link_map* map;
  uint64_t lo, hi;
  bool found;
};

static int extent_step(struct dl_phdr_info* info, size_t, void* ctx) {
  ExtentQuery* q = static_cast<ExtentQuery*>(ctx);
  if (info->dlpi_addr != q->map->l_addr || info->dlpi_name == nullptr || q->map->l_name == nullptr ||
      strcmp(info->dlpi_name, q->map->l_name) != 0)
    return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type != PT_LOAD || p.p_memsz == 0) continue;
    const uint64_t lo = info->dlpi_addr + p.p_vaddr, hi = lo + p.p_memsz;
    if (!q->found || lo < q->lo) q->lo = lo;
    if (!q->found || hi > q->hi) q->hi = hi;
    q->found = true;
  }
  return 1;
}

bool plat_dl_extent(PlatLibrary* lib, uint64_t* lo, uint64_t* hi) {
  struct link_map* map = nullptr;
  if (lib == nullptr || dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
  ExtentQuery q{map, 0, 0, false};
  dl_iterate_phdr(extent_step, &q);
  if (!q.found) return false;
  *lo = q.lo;
  *hi = q.hi;
  return true;
}

void plat_dl_close(PlatLibrary* lib) {
  if (lib != nullptr) dlclose(lib);
}
