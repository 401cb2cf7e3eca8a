// mod_runtime_scope.cpp - the save-state scope of a session: empty when save
// states may be shared, else a SHA-256 naming the content (the plan's
// fingerprint when a package isolates its states), folded with the live
// instruction-immediate selectors when those change the running code.
//
// Design notes
//  (1) The scope follows the plan actually in force: a runtime whose catalog
//      could not be read runs without mods, so its scope is empty and valid
//      whether or not a mods folder was named.
//  (2) The isolated rule itself (isolated_plan_verified) lives with the
//      installation, which checks it first: a refusal here is one the
//      installation let through, for a plan put in force another way.
// Emulation thread only; no locks.
#include <string>

#include "disc/psx_sha256.h"
#include "mods/mod_runtime.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

namespace VandroselV4 {

namespace {

std::string hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

void put_error(std::string* error, const std::string& text)
{
    if (error != nullptr) *error = text;
}

}  // namespace

std::string fixed_immediates_digest(const std::string& scope)
{
    std::string text = "vandrosel/fixed-immediates/v1\n";
    text += scope;
    text += '\n';
    for (uint32_t g = 0; g < 64; g++) {
        text += std::to_string(static_cast<unsigned>(psx_mod_immediate_select(g)));
        text += ',';
    }
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    return hex(d, sizeof d);
}

bool mod_runtime_savestate_scope(std::string& scope, std::string* error)
{
    scope.clear();
    if (error != nullptr) error->clear();
    const RuntimeMods& s = state();
    if (!s.initialized) return true;   // see (1)
    if (!s.committed) {
        put_error(error, "Save-state content plan has not been committed");
        return false;
    }
    bool isolated = false;
    for (const auto& pkg : s.plan.packages)
        if (pkg != nullptr && pkg->save_compatibility == "isolated") isolated = true;
    if (isolated) {
        if (!isolated_plan_verified(s.plan, error)) return false;
        scope = s.plan.fingerprint;
    }
    if (g_psx_mod_immediate_live != 0) scope = fixed_immediates_digest(scope);
    return true;
}

}  // namespace VandroselV4
