// mod_runtime_services.cpp - the plain services compiled-in plug-ins call
// from their callbacks: guest memory reads and writes under netplay's
// own-view rules, a code-patching write, guest memory allocation, named
// commands (the named counters are in mod_runtime_counters.cpp), the paths and bytes of the plug-in's own feature
// resources, HD texture replacement, the widescreen and HUD forwards, the
// displayed size and the note that a plug-in forced vertical sync off.
//
// Design notes
//  (1) Most services take their bearings from the hook context of the hook
//      dispatch (current_plugin, the host-output scope, netplay_view_active).
//      Inside a host-output scope reads are side-effect-free peeks and
//      writes and allocations are dropped; a host-output plug-in's writes
//      are dropped in own-view mode from any callback.
//  (2) Output buffers are cleared before any check that can fail, so a failed
//      call leaves an empty text.
//  (3) The command table is the only locked state (g_mod_commands_lock); a
//      command's function runs outside the lock.
// Emulation thread only, except the command table.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "gpu/gpu.h"
#include "mods/mod_runtime.h"
#include "platform/plat_thread.h"
#include "psx_code_guards.h"
#include "psx_hd_textures.h"
#include "psx_memory.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_widescreen.h"
#include "psx_ws_sites.h"

using namespace VandroselV4;

//---- named commands ---------------------------------------------------------------------------
struct ModCommand {
    char name[64];
    PsxModCommandFn fn;
};
ModCommand g_mod_commands[16];
int32_t g_mod_command_count = 0;
PlatMutex g_mod_commands_lock = PLAT_MUTEX_INIT;   // guards g_mod_commands and g_mod_command_count

namespace {

bool in_host_output_scope() { return psx_mod_host_output_scope() != 0; }

// Writes a plug-in may not make: inside a host-output scope, and any write of
// a host-output plug-in while its own view is shown.
bool write_dropped()
{
    if (in_host_output_scope()) return true;
    const RuntimeMods& s = state();
    return s.netplay_view_active && s.current_plugin != nullptr && s.current_plugin->host_output;
}

uint32_t peek_word(uint32_t address)
{
    uint32_t w = 0;
    return psx_peek_word(address & ~3u, &w) ? w : 0;
}

// The committed plan's first resource of the current plug-in's feature with
// that id, or null.
const ModResolution::Resource* current_resource(const char* id, bool with_data)
{
    const RuntimeMods& s = state();
    if (!s.initialized || !s.plan.ok || s.current_plugin == nullptr) return nullptr;
    const ModResolution::Plugin& p = *s.current_plugin;
    for (const ModResolution::Resource& r : s.plan.resources) {
        if (r.package_id != p.package_id || r.feature_id != p.feature_id || r.resource_id != id) continue;
        if (!with_data || r.data) return &r;
    }
    return nullptr;
}

}  // namespace

std::set<std::string>& VandroselV4::vsync_forced_features()
{
    static std::set<std::string> keys;
    return keys;
}

//---- guest memory -----------------------------------------------------------------------------------
uint32_t psx_mod_read_byte(uint32_t address)
{
    if (in_host_output_scope()) return (peek_word(address) >> (8u * (address & 3u))) & 0xFFu;
    return psx_read_byte(address) & 0xFFu;
}

uint32_t psx_mod_read_half(uint32_t address)
{
    if (in_host_output_scope()) return (peek_word(address) >> ((address & 2u) ? 16u : 0u)) & 0xFFFFu;
    return psx_read_half(address) & 0xFFFFu;
}

uint32_t psx_mod_read_word(uint32_t address)
{
    if (in_host_output_scope()) return peek_word(address);
    return psx_read_word(address);
}

void psx_mod_write_byte(uint32_t address, uint32_t value)
{
    if (!write_dropped()) psx_host_write_byte(address, value);
}

void psx_mod_write_half(uint32_t address, uint32_t value)
{
    if (!write_dropped()) psx_host_write_half(address, value);
}

void psx_mod_write_word(uint32_t address, uint32_t value)
{
    if (!write_dropped()) psx_host_write_word(address, value);
}

void psx_mod_write_code_word(uint32_t address, uint32_t value)
{
    if (write_dropped()) return;
    psx_host_write_word(address, value);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment)
{
    return in_host_output_scope() ? 0 : psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment)
{
    return in_host_output_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}

//---- named commands ---------------------------------------------------------------------------------
int psx_mod_register_command(const char* name, PsxModCommandFn fn)
{
    if (name == nullptr || name[0] == '\0' || std::strlen(name) >= sizeof g_mod_commands[0].name || fn == nullptr)
        return 0;
    plat_mutex_lock(&g_mod_commands_lock);
    int result = 0;
    int32_t i = 0;
    for (; i < g_mod_command_count; i++)
        if (std::strcmp(g_mod_commands[i].name, name) == 0) break;
    if (i < g_mod_command_count) {
        g_mod_commands[i].fn = fn;
        result = 1;
    } else if (g_mod_command_count < static_cast<int32_t>(sizeof g_mod_commands / sizeof g_mod_commands[0])) {
        ModCommand& c = g_mod_commands[g_mod_command_count++];
        std::memcpy(c.name, name, std::strlen(name) + 1);
        c.fn = fn;
        result = 1;
    }
    plat_mutex_unlock(&g_mod_commands_lock);
    return result;
}

int psx_mod_run_command(const char* name, const char* args, char* out, int32_t out_size)
{
    if (out == nullptr || out_size <= 0) return -1;
    PsxModCommandFn fn = nullptr;
    plat_mutex_lock(&g_mod_commands_lock);
    for (int32_t i = 0; name != nullptr && i < g_mod_command_count; i++)
        if (std::strcmp(g_mod_commands[i].name, name) == 0) {
            fn = g_mod_commands[i].fn;
            break;
        }
    plat_mutex_unlock(&g_mod_commands_lock);
    out[0] = '\0';
    if (fn == nullptr) return -1;
    const int result = fn(args != nullptr ? args : "", out, out_size);
    out[out_size - 1] = '\0';
    return result;
}

//---- the current feature's resources ----------------------------------------------------------------
int psx_mod_current_resource_path(const char* id, char* out, size_t out_size)
{
    if (out != nullptr && out_size != 0) out[0] = '\0';
    if (id == nullptr || id[0] == '\0' || out == nullptr || out_size == 0) return 0;
    const ModResolution::Resource* r = current_resource(id, false);
    if (r == nullptr) return 0;
    const std::u8string u8 = r->path.u8string();
    const std::string text(u8.begin(), u8.end());
    if (text.empty() || text.size() + 1 > out_size) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

int psx_mod_current_resource_bytes(const char* id, const uint8_t** data, size_t* size)
{
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    if (id == nullptr || id[0] == '\0' || data == nullptr || size == nullptr) return 0;
    const ModResolution::Resource* r = current_resource(id, true);
    if (r == nullptr) return 0;
    *data = r->data->data();
    *size = r->data->size();
    return 1;
}

//---- HD texture replacement -------------------------------------------------------------------------
int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping)
{
    char path[4096];
    if (resource_id == nullptr || resource_id[0] == '\0' ||
        !psx_mod_current_resource_path(resource_id, path, sizeof path)) {
        std::fprintf(stderr, "vandrosel: HD textures require a selected pack folder\n");
        return 0;
    }
    char message[512] = "";
    if (!gpu_hd_textures_configure(path, replacements ? 1 : 0, dumping ? 1 : 0, message, sizeof message)) {
        std::fprintf(stderr, "vandrosel: HD textures: %s\n", message);
        return 0;
    }
    std::printf("vandrosel: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int on)
{
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    if (diag.root == nullptr || diag.root[0] == '\0') return 0;
    gpu_hd_textures_set_dump_enabled(on ? 1 : 0);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void)
{
    char message[512] = "";
    const int r = gpu_hd_textures_reload(message, sizeof message);
    if (r != 0) return r;
    std::fprintf(stderr, "vandrosel: HD textures: %s\n", message);
    return 0;
}

//---- widescreen and HUD forwards --------------------------------------------------------------------
int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int32_t psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int32_t enable, int32_t x) { gpu_ws_set_manual_view_anchor(enable, x); }
void psx_mod_tag_hud_primitive(uint32_t addr, int32_t anchor) { gpu_ws_tag_hud_primitive(addr, anchor); }
void psx_mod_anchor_hud_primitive(uint32_t addr, int32_t anchor) { gpu_ws_tag_hud_prim(addr, anchor); }
void psx_mod_anchor_hud_primitive_projected(uint32_t addr, int32_t anchor) { gpu_ws_tag_hud_prim_projected(addr, anchor); }
int32_t psx_mod_set_gte_sxy_tracking(int32_t flag) { return gpu_ws_set_gte_sxy_tracking(flag); }
int32_t psx_mod_gte_sxy_recent(int32_t x, int32_t y) { return gpu_ws_gte_sxy_recent(x, y); }
void psx_mod_tag_screen_mask_quad(uint32_t addr) { gpu_ws_tag_screen_mask_quad(addr); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t addr, float scale) { gpu_ws_tag_radial_screen_mask_quad(addr, scale); }
void psx_mod_tag_world_primitive(uint32_t addr, int32_t world) { gpu_ws_tag_world_primitive(addr, world); }
void psx_mod_tag_feedback_rect(uint32_t addr) { gpu_ws_tag_feedback_rect(addr); }
void psx_mod_set_adaptive_backdrop_preload(int32_t on) { gpu_ws_set_adaptive_backdrop_preload(on); }

//---- display and vertical sync ----------------------------------------------------------------------
int psx_mod_display_width(void)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return static_cast<int>(info.width);
}

int psx_mod_display_height(void)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return static_cast<int>(info.height);
}

void mod_runtime_note_vsync_forced_off(void)
{
    const RuntimeMods& s = state();
    const ModResolution::Plugin* p = s.current_plugin;
    if (p == nullptr || p->package_id.empty() || p->feature_id.empty()) return;
    const std::string key = p->package_id + "/" + p->feature_id;
    if (!vsync_forced_features().insert(key).second) return;
    if (const ModPackage* pkg = s.manager.selected_package(p->package_id))
        for (const ModFeature& f : pkg->features)
            if (f.id == p->feature_id && f.vsync_off) return;
    std::printf("vandrosel: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
                "the launcher can show that only from now on, not before the first session\n",
                key.c_str());
}
