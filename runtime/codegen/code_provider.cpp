// code_provider.cpp - the code provider: the seam through which the runtime
// asks for native code of guest code loaded at run time.
//
// There is one provider, "gcc", and it is the autocompile job whatever
// compiler the overlay backend selected. The start-up worker initialises it
// before the game starts; the host frame calls its poll once per frame, the
// autocapture asks whether it is busy and requests a compile, the debug
// server's autocompile_run requests one too (emulation thread).
#include "psx_autocompile.h"
#include "psx_overlay_loader.h"

static const PsxCodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                      autocompile_poll_main};
static const PsxCodeProvider* s_active = &s_gcc;

void code_provider_init(const char* backend, int gcc_toolchain)
{
    overlay_backend_resolve(backend, gcc_toolchain);
    s_active = &s_gcc;
}

const PsxCodeProvider* code_provider_active(void) { return s_active; }

int32_t code_provider_run(void)
{
    const PsxCodeProvider* p = code_provider_active();
    return p->request != nullptr ? p->request() : 0;
}

void code_provider_set_active_for_test(const PsxCodeProvider* provider)
{
    s_active = provider != nullptr ? provider : &s_gcc;
}
