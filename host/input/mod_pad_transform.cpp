// mod_pad_transform.cpp - a plug-in's pad transform for player 1.
//
// Design notes
//  (1) An answer is checked field by field, the type against the mask the
//      plug-in declared; an invalid answer becomes the neutral output with
//      the frame's own type, so a bad answer never changes the pad's type.
//  (2) Invalid answers are logged on the first occurrence and then once every
//      600; a refused installation is logged every time.
#include "input/mod_pad_transform.h"

#include <cstdio>

#include "psx_host_frame.h"

namespace {

constexpr uint32_t k_log_every = 600;

PSXModPadTransform s_xf;          // the installed copy
bool               s_active;
bool               s_release;     // deliver one neutral output after a removal
uint32_t           s_bad_count;   // invalid answers since installation

PSXModPadOutput neutral_output(uint32_t type)
{
    return PSXModPadOutput{sizeof(PSXModPadOutput), 0xFFFF, type, 0x80, 0x80, 0x80, 0x80, 0, 0, 0};
}

bool type_allowed(uint32_t type, uint32_t mask) { return type <= 3 && ((mask >> type) & 1u) != 0; }

bool output_valid(const PSXModPadOutput& o)
{
    return o.struct_size == sizeof(PSXModPadOutput) && o.buttons <= 0xFFFF && type_allowed(o.type, s_xf.allowed_types) &&
           o.lx <= 255 && o.ly <= 255 && o.rx <= 255 && o.ry <= 255 && o.negcon_0 <= 255 && o.negcon_1 <= 255 &&
           o.negcon_2 <= 255;
}

}  // namespace

int psx_mod_set_pad_transform(int slot, const PSXModPadTransform* record)
{
    if (slot != 0) return 0;
    if (record == nullptr) {
        if (s_active) s_release = true;
        s_active = false;
        s_xf = PSXModPadTransform{};
        return 1;
    }
    const PSXModPadTransform r = *record;
    const bool ok = r.struct_size == sizeof(PSXModPadTransform) && r.callback != nullptr && r.allowed_types >= 1 &&
                    r.allowed_types <= 15 && type_allowed(r.initial_type, r.allowed_types);
    if (!ok) {   // see (2)
        std::fprintf(stderr,
                     "vandrosel: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     0u, r.struct_size, static_cast<unsigned>(sizeof(PSXModPadTransform)),
                     r.callback == nullptr ? "NULL" : "set", r.allowed_types, r.initial_type);
        return 0;
    }
    s_xf = r;
    s_active = true;
    s_release = false;
    s_bad_count = 0;
    return 1;
}

void mod_pad_transform_reset(void)
{
    if (s_active) s_release = true;
    s_active = false;
    s_xf = PSXModPadTransform{};
    s_bad_count = 0;
}

int32_t mod_pad_transform_initial_type(int slot)
{
    return slot == 0 && s_active ? static_cast<int32_t>(s_xf.initial_type) : -1;
}

int mod_pad_transform_run(int slot, const PSXModPadFrame* frame, const PSXModPadOutput* proposed, PSXModPadOutput* out)
{
    if (slot != 0 || frame == nullptr || out == nullptr) return 0;
    if (!s_active) {
        if (!s_release) return 0;
        s_release = false;
        *out = neutral_output(frame->type);
        return 1;
    }
    PSXModPadOutput work = proposed != nullptr
                               ? *proposed
                               : PSXModPadOutput{sizeof(PSXModPadOutput), frame->buttons, frame->type, frame->lx,
                                                 frame->ly, frame->rx, frame->ry, 0, 0, 0};
    const PSXModPadOutput untouched = work;
    if (s_xf.callback(frame, &work) == 0) {
        *out = untouched;
        return 1;
    }
    if (!output_valid(work)) {   // see (1)
        const uint32_t before = s_bad_count++;
        if (before % k_log_every == 0)
            std::fprintf(stderr,
                         "vandrosel: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                         "buttons 0x%x); delivering neutral (%u so far)\n",
                         0u, work.struct_size, work.type, work.buttons, s_bad_count);
        *out = neutral_output(frame->type);
        return 1;
    }
    *out = work;
    return 1;
}
