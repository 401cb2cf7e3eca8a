// mod_plugins.h - the process-wide registries of compiled-in plug-ins,
// built-in resolvers and media preparers, the records they hold, their
// registration functions and queries, and the names of the release channels.
//
// Plug-ins are trusted native code linked into the program; a manifest only
// names one by id. Registrations come from static constructors (before
// main) and from activation callbacks on the emulation thread; the
// registries have no lock and every walk visits ids in ascending byte order.
// A refused registration changes nothing: an entry is created only once the
// id and the arguments have passed their checks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package_records.h"
#include "mods/mod_resolution.h"

struct CPUState;

namespace VandroselV4 {

//---- records ----------------------------------------------------------------------------------------
using ModPluginCallback = void (*)();
using ModPcmCallback = void (*)(int16_t* samples, uint32_t frames);
using ModEntryCallback = void (*)(CPUState* ctx, uint32_t address);
using ModFilterCallback = int32_t (*)(CPUState* ctx, uint32_t address);
using ModMemoryAddressCallback = uint32_t (*)(const CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);

/// An entry or filter hook (address as registered) or a guest function
/// (physical address). Exactly one callback is set.
struct ModFunctionEntryHook {
    uint32_t address = 0;
    ModEntryCallback entry = nullptr;
    ModFilterCallback filter = nullptr;
};

/// An instruction or memory-address hook at a physical address, firing only
/// while `word` is the instruction there. Exactly one callback is set.
struct ModInstructionHook {
    uint32_t address = 0;
    uint32_t word = 0;
    ModEntryCallback instruction = nullptr;
    ModMemoryAddressCallback memory_address = nullptr;
};

/// Everything registered under one plug-in id, in this order.
struct RegisteredPlugin {
    ModPluginCallback savestate = nullptr;       ///< after a save state was loaded
    ModPluginCallback activation = nullptr;      ///< the plug-in is activated for a session
    ModPluginCallback session_reset = nullptr;   ///< before any activation, and on a netplay clear
    ModPluginCallback vblank = nullptr;          ///< every guest vertical blank while active
    ModPcmCallback pcm = nullptr;                ///< mixes into each SPU block
    std::vector<ModFunctionEntryHook> function_entry_hooks;   ///< registration order
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;        ///< registration order
    bool function_override_marker = false;       ///< owns at least one guest function override
};

/// What a built-in resolver sees of the resolution in progress.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>* selected_packages = nullptr;
    const std::map<std::string, ModSelection>* effective_selections = nullptr;
};

/// Progress of a long step: fraction (-1 when unknown) and a label; false cancels.
using ModProgressCallback = std::function<bool(float fraction, const std::string& label)>;

/// What a media preparer is handed for one feature.
struct ModPrepareContext {
    const ModPackage* package = nullptr;
    std::string feature_id;
    std::filesystem::path source;
    std::filesystem::path imports;
    std::filesystem::path mods_parent;
    std::map<std::string, std::filesystem::path> inputs;   ///< resource id -> path (may be empty)
    ModProgressCallback progress;
};

using ModBuiltinResolver = std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                             std::vector<ModResolution::Write>&, std::vector<std::string>&)>;
using ModMediaPreparer = std::function<bool(const ModPrepareContext&, std::map<std::string, std::filesystem::path>&,
                                            std::string&)>;
struct ModMediaPreparerEntry {
    ModMediaPreparer primary;
    ModMediaPreparer alternate;   ///< may be empty
};

//---- registration (true on success; a refusal leaves everything as it was) -------------------------
bool mod_register_activation_plugin(const std::string& id, ModPluginCallback fn);
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback fn);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback fn);
bool mod_register_pcm_plugin(const std::string& id, ModPcmCallback fn);
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback fn);

/// Address not 0; refused when this plug-in already hooks the same low 29 bits.
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, ModEntryCallback fn);
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, ModFilterCallback fn);
/// A word in the reserved physical window 0x0F000000..0x0FFFFFFF, owned by one plug-in in the process.
bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, ModEntryCallback fn);
/// A word-aligned main-RAM site (address & 0x1F800003 zero, at most 0xBFFFFFFF).
bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t word, ModEntryCallback fn);
/// As an instruction hook, for a load or store word; may join an instruction hook at its site.
bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t word,
                                        ModMemoryAddressCallback fn);
bool mod_register_function_override_marker(const std::string& id);

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
bool mod_register_media_preparer(const std::string& id, ModMediaPreparer primary, ModMediaPreparer alternate);

//---- queries and invocations (an unknown id gives the empty answer) --------------------------------
bool mod_plugin_registered(const std::string& id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
ModPcmCallback mod_pcm_callback(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
/// Every session-reset callback, in ascending id order.
void mod_reset_plugin_sessions();
/// The resolver or preparer registered under id, or null.
const ModBuiltinResolver* mod_builtin_resolver(const std::string& id);
const ModMediaPreparerEntry* mod_media_preparer(const std::string& id);

void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();
void mod_clear_media_preparers_for_tests();

//---- channels ---------------------------------------------------------------------------------------
/// "experimental" for 1, "developer" for 2, "stable" for anything else.
const char* mod_channel_name(ModChannel channel);
// mod_channel_from_name is declared in mod_resolution.h, where the manifest reader finds it.

}  // namespace VandroselV4
