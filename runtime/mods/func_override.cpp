// func_override.cpp - guest function overrides: host code that runs in
// place of a guest function whenever the guest calls its address, while the
// guest code there still holds the expected instructions.
//
// Design notes
//  (1) One fixed table of 128 entries in registration order, compacted on
//      removal, searched linearly by the hook; the hook pointer the
//      dispatcher consults is published only while the table is non-empty,
//      so a session without overrides pays one load per guest call.
//  (2) A registration checks everything before it touches the table: a
//      refusal (codes 1-3) leaves it exactly as it was.
//  (3) `s_active_phys` is the running override's address and nests through
//      the hook; `s_bypass_phys` lets func_override_call_original reach the
//      replaced guest function once, through the same dispatch path.
// Emulation thread only; no lock (the debug server's read-out takes none).
#include <cstring>

#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "psx_mods.h"

int (*g_psx_func_override_hook)(CPUState* ctx, uint32_t phys) = nullptr;

namespace {

constexpr int kMaxOverrides = 128;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

struct OverrideEntry {
    char owner[64];
    uint32_t address;                        // physical, never 0, unique
    int (*function)(CPUState*);
    FuncOverrideWrapper wrapper;             // may be null
    void* context;
    uint64_t calls;
    uint64_t guard_misses;
    uint32_t guard[4];
    int32_t guard_count;
    int32_t package;
    int32_t cycles;                          // > 0 charged; 0 nothing; -1 accounts its own time
};

OverrideEntry s_entries[kMaxOverrides];
int s_count = 0;
uint32_t s_active_phys = 0;   // the running override's address, 0 when none
uint32_t s_bypass_phys = 0;   // the next dispatch of this address runs the guest function

int hook(CPUState* cpu, uint32_t phys)
{
    OverrideEntry* e = nullptr;
    for (int i = 0; i < s_count; i++)
        if (s_entries[i].address == phys) {
            e = &s_entries[i];
            break;
        }
    if (e == nullptr) return 0;
    if (phys == s_bypass_phys) {
        s_bypass_phys = 0;
        return 0;
    }
    for (int i = 0; i < e->guard_count; i++)
        if (psx_peek_word_untraced((phys | 0x80000000u) + 4u * static_cast<uint32_t>(i)) != e->guard[i]) {
            e->guard_misses++;
            return 0;
        }
    const uint32_t saved = s_active_phys;
    s_active_phys = phys;
    e->calls++;
    // The entry may move if the override removes package overrides; keep what is needed after the call.
    const int32_t cycles = e->cycles;
    const int handled = e->wrapper != nullptr ? e->wrapper(cpu, e->function, e->context) : e->function(cpu);
    s_active_phys = saved;
    if (handled == 0) return 0;
    if (cycles > 0) psx_advance_cycles(static_cast<uint32_t>(cycles));
    return 1;
}

int add_entry(const char* owner, uint32_t address, int (*fn)(CPUState*), const uint32_t* guard, int guard_count,
              int cycles, int package, FuncOverrideWrapper wrapper, void* context)
{
    if (cycles < -1) return 2;
    if (s_count >= kMaxOverrides) return 1;
    const uint32_t phys = address & kPhysMask;
    if (phys == 0) return 2;
    for (int i = 0; i < s_count; i++)
        if (s_entries[i].address == phys) return 3;
    OverrideEntry& e = s_entries[s_count];
    std::memset(&e, 0, sizeof e);
    if (owner != nullptr) {
        std::strncpy(e.owner, owner, sizeof e.owner - 1);
        e.owner[sizeof e.owner - 1] = '\0';
    }
    e.address = phys;
    e.function = fn;
    e.wrapper = wrapper;
    e.context = context;
    e.guard_count = guard_count;
    for (int i = 0; i < guard_count; i++) e.guard[i] = guard[i];
    e.package = package;
    e.cycles = cycles;
    s_count++;
    return 0;
}

}  // namespace

int func_override_add(const char* owner, uint32_t address, int (*fn)(CPUState*), int cycles)
{
    if (fn == nullptr) return 2;
    return add_entry(owner, address, fn, nullptr, 0, cycles, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char* owner, uint32_t address, int (*fn)(CPUState*), const uint32_t* guard,
                              int guard_count, int cycles)
{
    if (guard == nullptr || fn == nullptr || guard_count < 1 || guard_count > 4) return 2;
    return add_entry(owner, address, fn, guard, guard_count, cycles, 0, nullptr, nullptr);
}

int func_override_add_package(const char* owner, uint32_t address, int (*fn)(CPUState*), const uint32_t* guard,
                              int guard_count, int cycles)
{
    if (guard_count < 0 || guard_count > 4 || fn == nullptr || (guard_count > 0 && guard == nullptr)) return 2;
    return add_entry(owner, address, fn, guard, guard_count, cycles, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char* owner, uint32_t address, int (*fn)(CPUState*),
                                     const uint32_t* guard, int guard_count, int cycles,
                                     FuncOverrideWrapper wrapper, void* context)
{
    if (context == nullptr || guard_count > 4 || wrapper == nullptr) return 2;
    if (guard_count < 0 || fn == nullptr || (guard_count > 0 && guard == nullptr)) return 2;
    return add_entry(owner, address, fn, guard, guard_count, cycles, 1, wrapper, context);
}

void func_override_install(void) { g_psx_func_override_hook = s_count > 0 ? hook : nullptr; }

int func_override_active(void) { return s_active_phys != 0 ? 1 : 0; }

void func_override_guest_call(CPUState* cpu, uint32_t address, uint32_t return_address)
{
    const uint32_t saved_ra = cpu->gpr[31];
    cpu->gpr[31] = return_address;
    psx_dispatch_call(cpu, address, return_address);
    cpu->gpr[31] = saved_ra;
}

void func_override_call_original(CPUState* cpu)
{
    if (s_active_phys == 0) return;
    const uint32_t saved_bypass = s_bypass_phys;
    const uint32_t saved_ra = cpu->gpr[31];
    s_bypass_phys = s_active_phys;
    psx_dispatch_call(cpu, s_active_phys | 0x80000000u, saved_ra);
    cpu->gpr[31] = saved_ra;
    s_bypass_phys = saved_bypass;
}

int func_override_reset_package_armed(void)
{
    if (s_count == 0) return 0;
    int kept = 0;
    for (int i = 0; i < s_count; i++)
        if (s_entries[i].package == 0) {
            if (kept != i) s_entries[kept] = s_entries[i];
            kept++;
        }
    const int removed = s_count - kept;
    s_count = kept;
    if (removed > 0) {
        s_active_phys = 0;
        s_bypass_phys = 0;
        g_psx_func_override_hook = s_count > 0 ? hook : nullptr;
    }
    return removed;
}

int func_override_count(void) { return s_count; }

int func_override_get_ex(int index, char* owner, size_t owner_size, uint32_t* address, uint64_t* calls,
                         uint64_t* guard_misses, int32_t* guard_count, int32_t* cycles)
{
    if (index < 0 || index >= s_count) return 0;
    const OverrideEntry& e = s_entries[index];
    if (owner != nullptr && owner_size > 0) {
        std::strncpy(owner, e.owner, owner_size - 1);
        owner[owner_size - 1] = '\0';
    }
    if (address) *address = e.address;
    if (calls) *calls = e.calls;
    if (guard_misses) *guard_misses = e.guard_misses;
    if (guard_count) *guard_count = e.guard_count;
    if (cycles) *cycles = e.cycles;
    return 1;
}

int func_override_get(int index, char* owner, size_t owner_size, uint32_t* address, uint64_t* calls)
{
    return func_override_get_ex(index, owner, owner_size, address, calls, nullptr, nullptr, nullptr);
}
