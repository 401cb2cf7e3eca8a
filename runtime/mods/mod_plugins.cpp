// mod_plugins.cpp - the plug-in registries (plug-ins, built-in resolvers,
// media preparers), their plain C registration twins, the channel names and
// the start-up audit of registered ids against the ids manifests declare.
//
// Design notes
//  (1) Each registry is a function-local static, so static constructors of
//      any translation unit can register in any order.
//  (2) Every check runs before `entry()` creates the record: a refused
//      registration never leaves an empty entry that would later count as
//      "registered" by the queries.
//  (3) The audit reads manifests with the catalog's reader and walks the
//      folders with error_code overloads only, so a bad tree is reported and
//      never thrown.
// Sections: registries, registration, queries, plain entry points,
// channels, audit.
#include <algorithm>
#include <set>
#include <system_error>

#include "mods/mod_packages.h"
#include "mods/mod_plugins.h"
#include "psx_mod_api.h"
#include "psx_mod_resolution.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

//---- registries ---------------------------------------------------------------------------------------

static std::map<std::string, RegisteredPlugin>& registered_plugins()
{
    // Being a std::map, it keeps references to a record valid while other ids are added; only
    // erasing or clearing ends them. Iteration runs in id order, which fixes the order of the
    // listings and session resets below. Nothing here takes a lock around later changes.
    static std::map<std::string, RegisteredPlugin> registry;
    return registry;
}

static std::map<std::string, ModBuiltinResolver>& builtin_resolvers()
{
    static std::map<std::string, ModBuiltinResolver> registry;
    return registry;
}

static std::map<std::string, ModMediaPreparerEntry>& media_preparers()
{
    static std::map<std::string, ModMediaPreparerEntry> registry;
    return registry;
}

// A lookup that never inserts, unlike `entry()`, so checks and queries can use it freely. The
// pointer stays good until the registry is cleared, but the hook vectors inside the record may
// reallocate when another hook is added.
static RegisteredPlugin* find_plugin(const std::string& id)
{
    auto it = registered_plugins().find(id);
    return it == registered_plugins().end() ? nullptr : &it->second;
}

// The entry for id, created empty when absent. Call only after every check passed.
static RegisteredPlugin& entry(const std::string& id) { return registered_plugins()[id]; }

// Drops the top three address bits, so the cached and uncached views of one word compare equal:
// 0x80010000 and 0xA0010000 both become 0x00010000.
static constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

//---- registration -------------------------------------------------------------------------------------

// One callback of one kind per id: the slot must be empty.
template <typename Fn>
static bool register_callback(const std::string& id, Fn fn, Fn RegisteredPlugin::*slot)
{
    // Refuses a malformed id or a null function before any lookup. A null stored in a slot would
    // read as "empty", so a later registration could not tell that the slot had been taken.
    if (!valid_id(id) || fn == nullptr) return false;
    RegisteredPlugin* p = find_plugin(id);
    // An existing record is fine as long as this slot is free: one id may hold an activation and a
    // vblank callback, but a second vblank callback is refused and the first one stays.
    if (p != nullptr && p->*slot != nullptr) return false;
    entry(id).*slot = fn;
    return true;
}

// The member pointer picks the slot, and the template makes the callback's type agree with it. The
// other single-callback registrations below work the same way, differing in the slot they pass.
bool mod_register_activation_plugin(const std::string& id, ModPluginCallback fn)
{
    return register_callback(id, fn, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback fn)
{
    return register_callback(id, fn, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback fn)
{
    return register_callback(id, fn, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string& id, ModPcmCallback fn)
{
    return register_callback(id, fn, &RegisteredPlugin::pcm);
}
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback fn)
{
    return register_callback(id, fn, &RegisteredPlugin::savestate);
}

// Entry and filter hooks share one list per plug-in: one record per physical address.
static bool register_entry_or_filter(const std::string& id, uint32_t address, ModEntryCallback entry_fn,
                                     ModFilterCallback filter_fn)
{
    // Address zero is refused, but neither alignment nor range is checked here, unlike for guest
    // functions and instruction hooks.
    if (!valid_id(id) || address == 0) return false;
    if (const RegisteredPlugin* p = find_plugin(id))
        for (const ModFunctionEntryHook& h : p->function_entry_hooks)
            if ((h.address & kPhysicalMask) == (address & kPhysicalMask)) return false;
    // The address is stored as the caller gave it, segment bits included, which is why the
    // duplicate test above masks both sides. Exactly one of the two callbacks is non-null, and
    // that tells an entry hook from a filter.
    entry(id).function_entry_hooks.push_back({address, entry_fn, filter_fn});
    return true;
}

// The null test has to happen here, because the shared helper always receives one null callback
// and cannot tell a missing function from the unused kind.
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, ModEntryCallback fn)
{
    return fn != nullptr && register_entry_or_filter(id, address, fn, nullptr);
}

bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, ModFilterCallback fn)
{
    return fn != nullptr && register_entry_or_filter(id, address, nullptr, fn);
}

bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, ModEntryCallback fn)
{
    if (!valid_id(id) || fn == nullptr) return false;
    // Requires a word-aligned address below 0xC0000000. Without the upper limit, masking would
    // fold a KSEG2 address such as 0xCF000000 onto 0x0F000000 and accept it.
    if ((address & 3u) != 0 || address > 0xBFFFFFFFu) return false;
    const uint32_t phys = address & kPhysicalMask;
    // Guest functions live in the physical window 0x0F000000 to 0x0FFFFFFF, above the main RAM
    // range that instruction hooks accept. For example, 0x8F000010 masks to 0x0F000010 and passes,
    // while 0x80010000 masks to 0x00010000 and is refused.
    if (phys < 0x0F000000u || phys > 0x0FFFFFFFu) return false;
    // Unlike the other hook checks, this one walks every plug-in, the caller's own record
    // included. Stored addresses are already physical, so they compare without a mask.
    for (const auto& [other_id, p] : registered_plugins())
        for (const ModFunctionEntryHook& h : p.guest_functions)
            if (h.address == phys) return false;   // one owner per reserved word in the process
    entry(id).guest_functions.push_back({phys, fn, nullptr});
    return true;
}

// Word-aligned, below 8 MiB physical, in KUSEG/KSEG0/KSEG1.
static bool main_ram_site(uint32_t address) { return address <= 0xBFFFFFFFu && (address & 0x1F800003u) == 0; }

bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t word, ModEntryCallback fn)
{
    if (!valid_id(id) || fn == nullptr || !main_ram_site(address)) return false;
    // The hook is kept under its physical address, so registering 0x80010000 and then 0xA0010000
    // for one id is refused as a duplicate. Different ids may hook the same address.
    const uint32_t phys = address & kPhysicalMask;
    if (const RegisteredPlugin* p = find_plugin(id))
        for (const ModInstructionHook& h : p->instruction_hooks)
            if (h.address == phys) return false;
    // The instruction word is stored beside the address without being checked here. The last field
    // stays null, which separates this record from a memory-address hook in the same list.
    entry(id).instruction_hooks.push_back({phys, word, fn, nullptr});
    return true;
}

// The top six bits of a MIPS instruction are its primary opcode. The cases cover byte, halfword,
// word and unaligned loads and stores, plus the coprocessor 2 transfers 0x32 and 0x3A. For
// example, 0x8C820004 shifted right by 26 gives 0x23, a load word, so it is accepted.
static bool load_or_store_opcode(uint32_t word)
{
    switch (word >> 26) {
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: case 0x32: case 0x3A:
        return true;
    default:
        return false;
    }
}

bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t word,
                                        ModMemoryAddressCallback fn)
{
    if (!load_or_store_opcode(word)) return false;   // the opcode is tested before anything else
    if (!valid_id(id) || fn == nullptr || !main_ram_site(address)) return false;
    const uint32_t phys = address & kPhysicalMask;
    // The duplicate test looks at memory-address records alone and includes the word, so one
    // plug-in may register the same address again for a different instruction word.
    if (const RegisteredPlugin* p = find_plugin(id))
        for (const ModInstructionHook& h : p->instruction_hooks)
            if (h.memory_address != nullptr && h.address == phys && h.word == word) return false;
    entry(id).instruction_hooks.push_back({phys, word, nullptr, fn});
    return true;
}

// Sets a flag instead of storing a function. A record holding nothing else satisfies
// `mod_plugin_registered` but is left out of `mod_registered_plugin_ids`.
bool mod_register_function_override_marker(const std::string& id)
{
    if (!valid_id(id)) return false;
    const RegisteredPlugin* p = find_plugin(id);
    if (p != nullptr && p->function_override_marker) return false;
    entry(id).function_override_marker = true;
    return true;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver)
{
    // The first resolver registered under an id is kept; a second one is refused, not swapped in.
    if (!valid_id(id) || !resolver || builtin_resolvers().count(id) != 0) return false;
    builtin_resolvers().emplace(id, std::move(resolver));
    return true;
}

bool mod_register_media_preparer(const std::string& id, ModMediaPreparer primary, ModMediaPreparer alternate)
{
    // Only the primary preparer is required. The alternate may be empty, so a caller must test it
    // before use.
    if (!valid_id(id) || !primary || media_preparers().count(id) != 0) return false;
    media_preparers().emplace(id, ModMediaPreparerEntry{std::move(primary), std::move(alternate)});
    return true;
}

//---- queries and invocations --------------------------------------------------------------------------

static bool has_callback_or_list(const RegisteredPlugin& p)
{
    return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm || !p.function_entry_hooks.empty() ||
           !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

bool mod_plugin_registered(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p != nullptr && (has_callback_or_list(*p) || p->function_override_marker);
}

std::vector<std::string> mod_registered_plugin_ids()
{
    std::vector<std::string> ids;
    for (const auto& [id, p] : registered_plugins())
        if (has_callback_or_list(p)) ids.push_back(id);
    return ids;
}

// Returns a copy, empty for an unknown id, so a caller can walk the list while callbacks register
// further hooks. Hooks added later do not appear in a copy already taken.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>{};
}

ModPcmCallback mod_pcm_callback(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->pcm : nullptr;
}

// An unknown id or an empty slot is silently a no-op. The callback may register other plug-ins
// while it runs, since the function pointer is read before the call and is not touched afterwards.
static void invoke(const std::string& id, ModPluginCallback RegisteredPlugin::*slot)
{
    const RegisteredPlugin* p = find_plugin(id);
    if (p != nullptr && p->*slot != nullptr) (p->*slot)();
}

void mod_invoke_activation_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::activation); }
void mod_invoke_vblank_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::vblank); }
void mod_invoke_savestate_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::savestate); }

void mod_reset_plugin_sessions()
{
    // Collected first: a reset callback may register hooks, which can add entries.
    std::vector<ModPluginCallback> resets;
    for (const auto& [id, p] : registered_plugins())
        if (p.session_reset != nullptr) resets.push_back(p.session_reset);
    // Runs in id order on copied function pointers. A reset callback registered during this loop
    // is not called until the next reset.
    for (ModPluginCallback fn : resets) fn();
}

// Null means the id is unknown. The pointer refers to the registry's own entry, so it survives
// later registrations but not a clear.
const ModBuiltinResolver* mod_builtin_resolver(const std::string& id)
{
    auto it = builtin_resolvers().find(id);
    return it == builtin_resolvers().end() ? nullptr : &it->second;
}

const ModMediaPreparerEntry* mod_media_preparer(const std::string& id)
{
    auto it = media_preparers().find(id);
    return it == media_preparers().end() ? nullptr : &it->second;
}

void mod_clear_plugins_for_tests() { registered_plugins().clear(); }
void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }
void mod_clear_media_preparers_for_tests() { media_preparers().clear(); }

//---- channels -----------------------------------------------------------------------------------------

const char* mod_channel_name(ModChannel channel)
{
    // Switching on the integer lets a value outside the named channels fall through to "stable"
    // instead of leaving the function without a result.
    switch (static_cast<int32_t>(channel)) {
    case 1: return "experimental";
    case 2: return "developer";
    default: return "stable";
    }
}

// Matching is exact and case-sensitive. On an unknown name `out` keeps its previous value, so the
// caller must look at the result.
bool mod_channel_from_name(const std::string& name, ModChannel& out)
{
    if (name == "stable") out = ModChannel::stable;
    else if (name == "experimental") out = ModChannel::experimental;
    else if (name == "developer") out = ModChannel::developer;
    else return false;
    return true;
}

//---- audit --------------------------------------------------------------------------------------------

static std::string utf8(const fs::path& p)
{
    // `u8string` yields char8_t elements in C++20, which do not convert to std::string directly,
    // so the bytes are copied one by one.
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Whether a directory entry is a regular file: its cached type, or, for a
// link or an unknown type, a status query that follows the link.
static bool regular_file_entry(const fs::directory_entry& e)
{
    std::error_code ec;
    const fs::file_status st = e.symlink_status(ec);
    if (ec) return false;
    if (st.type() == fs::file_type::regular) return true;
    if (st.type() != fs::file_type::symlink && st.type() != fs::file_type::unknown) return false;
    // The status call follows a link to its target. A dangling link gives "not found" and
    // therefore false, so it is skipped without an error.
    return fs::is_regular_file(fs::status(e.path(), ec)) && !ec;
}

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& roots,
                                            const std::vector<std::string>& registered)
{
    ModPluginAudit audit;
    // A set, because several packages or versions may declare the same plug-in id; the result
    // lists each id once, in sorted order.
    std::set<std::string> declared;
    for (const std::string& root_text : roots) {
        const fs::path root(root_text);
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            audit.errors.push_back(utf8(root) + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(root, ec), end;
        // A listing error ends the walk of this root: `increment` sets `ec`, the loop stops and
        // the message is added below. Ids already read still count, and the next root starts with
        // a fresh `ec`.
        for (; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() != "manifest.toml" || !regular_file_entry(*it)) continue;
            ModPackage pkg;
            std::string err;
            if (!ModPackageManager::read_manifest(it->path(), pkg, &err)) {
                // The reader's text already begins with the manifest's path.
                const std::string prefix = utf8(it->path()) + ": ";
                // Adds the path only when the reader's message lacks it, so that no error names
                // the manifest twice.
                audit.errors.push_back(err.compare(0, prefix.size(), prefix) == 0 ? err : prefix + err);
                // A manifest that fails to read is neither counted nor allowed to declare
                // anything, even if some plug-ins were parsed before the failure.
                continue;
            }
            audit.manifests++;
            for (const ModPlugin& plugin : pkg.plugins) declared.insert(plugin.id);
        }
        if (ec) audit.errors.push_back(utf8(root) + ": " + ec.message());
    }
    audit.declared.assign(declared.begin(), declared.end());
    // Keeps the order of `registered`, and an id passed in twice is reported twice if no manifest
    // declares it.
    for (const std::string& id : registered)
        if (declared.count(id) == 0) audit.undeclared.push_back(id);
    return audit;
}

}  // namespace VandroselV4

//---- plain entry points ---------------------------------------------------------------------------------
using namespace VandroselV4;

extern "C" {

int psx_mod_register_activation_plugin(const char* id, void (*fn)(void))
{
    // The null test must come first, since building the std::string parameter from a null pointer
    // is undefined behaviour. The conditional applies to the whole `&&` expression, so C callers
    // get exactly 1 or 0.
    return id != nullptr && mod_register_activation_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_session_reset_plugin(const char* id, void (*fn)(void))
{
    return id != nullptr && mod_register_session_reset_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_vblank_plugin(const char* id, void (*fn)(void))
{
    return id != nullptr && mod_register_vblank_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_pcm_plugin(const char* id, void (*fn)(int16_t*, uint32_t))
{
    return id != nullptr && mod_register_pcm_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_savestate_plugin(const char* id, void (*fn)(void))
{
    return id != nullptr && mod_register_savestate_plugin(id, fn) ? 1 : 0;
}

}  // extern "C"
