/*
** plat_symbols_posix.cpp -- plat_symbolize: names for code addresses.
**
** The executable's own functions (static ones too) and their source lines
** come from its debug information through GCC's libbacktrace when the build
** has it; shared objects, and every address without that, through dladdr.
** Names are demangled.  The libbacktrace state is made once, on the first
** look-up, and kept; look-ups are serialised by a mutex, since the state's
** lazily read tables are not safe for concurrent first use.
*/
#include "platform/plat_thread_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <mutex>

#if defined(PLAT_HAVE_LIBBACKTRACE)
#include <backtrace.h>
#endif

static std::mutex s_lock;

static void put_name(PlatSymbol* out, const char* raw)
{
    if (raw == nullptr || raw[0] == '\0') return;
    int status = -1;
    char* plain = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::snprintf(out->name, sizeof out->name, "%s", status == 0 && plain != nullptr ? plain : raw);
    std::free(plain);
}

#if defined(PLAT_HAVE_LIBBACKTRACE)
static backtrace_state* s_state;

static void on_error(void*, const char*, int) {}

static void on_syminfo(void* data, uintptr_t pc, const char* symname, uintptr_t symval, uintptr_t)
{
    PlatSymbol* out = static_cast<PlatSymbol*>(data);
    if (symname == nullptr || out->name[0] != '\0') return;
    put_name(out, symname);
    out->displacement = pc - symval;
}

static int on_pcinfo(void* data, uintptr_t, const char* file, int line, const char*)
{
    PlatSymbol* out = static_cast<PlatSymbol*>(data);
    if (file != nullptr && out->file[0] == '\0') {
        std::snprintf(out->file, sizeof out->file, "%s", file);
        out->line = line;
    }
    return 1;   // the innermost (inlined) frame is enough
}
#endif

bool plat_symbolize(uint64_t pc, PlatSymbol* out)
{
    if (out == nullptr) return false;
    std::memset(out, 0, sizeof *out);
    std::lock_guard<std::mutex> hold(s_lock);
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    if (dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
        if (info.dli_fname != nullptr) std::snprintf(out->module, sizeof out->module, "%s", info.dli_fname);
        out->rva = pc - reinterpret_cast<uint64_t>(info.dli_fbase);
    }
#if defined(PLAT_HAVE_LIBBACKTRACE)
    if (s_state == nullptr) s_state = backtrace_create_state(nullptr, 1, on_error, nullptr);
    if (s_state != nullptr) {
        backtrace_syminfo(s_state, pc, on_syminfo, on_error, out);
        backtrace_pcinfo(s_state, pc, on_pcinfo, on_error, out);
    }
#endif
    if (out->name[0] == '\0' && info.dli_sname != nullptr) {
        put_name(out, info.dli_sname);
        out->displacement = pc - reinterpret_cast<uint64_t>(info.dli_saddr);
    }
    return out->name[0] != '\0' || out->module[0] != '\0';
}
