// pad_binds.cpp - the generic gamepad bindings store.
//
// Design notes
//  (1) The store owns the sections "mapping", "mapping.<id>" and "gamepads"
//      of input.ini; every other line (the game runtime's "[controller]",
//      comments, sections of the player's own) is written back in order,
//      blank lines dropped. A new file starts with the layout's header.
//  (2) A new profile starts from the layout's defaults with the base
//      mapping in effect at that moment laid over them.
//  (3) Healing: a cardinal direction bound to a sibling's default while that
//      sibling still has its default is a swap gone half-way; it goes back
//      to its own default.
//  (4) The file is written whole through binds_write_text. A file that
//      exists but cannot be read is never written, not even to add the
//      stick keys: what it holds would be lost; memory keeps every change.
// Sections: state, reading, writing, stores, the operations.
#include "binds/pad_binds.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binds/binds_io.h"

//---- state --------------------------------------------------------------------------------------------------
struct PadBindsProfile {
    // At most 39 characters. Lookups compare exactly and ids read from the file are lowered, so a
    // caller must use the lower-case form to reach a loaded profile.
    char     id[40];
    char     name[64];
    // 1 when the player chose the name; mui_pad_binds_remember then leaves it alone.
    uint32_t name_custom;
    // Percent-like range 0..100, held there by the loader and the setters.
    int32_t  deadzone;
    // One source name per input, such as "a" or "lefty-"; an empty string is unbound and is
    // written as "none".
    char     mapping[MUI_PAD_MAX_BUTTONS][48];
    // 0 marks a free slot. Profiles stay where they are, so used and free slots may alternate.
    uint32_t used;
};

struct PadBindsStore {
    const PadBindsSpec* spec;   // null: a free store
    // The [mapping] section: the starting point for new profiles and the fallback for labels.
    char                base[MUI_PAD_MAX_BUTTONS][48];
    PadBindsProfile     profiles[MUI_PAD_MAX_PROFILES];
    // Cleared by mui_pad_binds_init and set at the end of open_store; ensure_init relies on it
    // together with path.
    int32_t             loaded;
    char                path[1024];
    bool                readable;   // the file could be read (or is missing) at the last load, see (4)
};
// Static storage starts zeroed, so every store begins with a null spec and thus free.
static PadBindsStore s_stores[MUI_PAD_MAX_STORES];

// Cuts to the buffer and terminates it; null counts as "". Source and destination must not
// overlap.
static void copy(char* dst, size_t cap, const char* src) { std::snprintf(dst, cap, "%s", src != nullptr ? src : ""); }
// Clamps the layout's count to the size of the mapping arrays; loops over inputs go through this.
static int  buttons(const PadBindsSpec* s) { return s->count < MUI_PAD_MAX_BUTTONS ? s->count : MUI_PAD_MAX_BUTTONS; }
static std::string lower(std::string s)
{
    // Only ASCII letters change, so the result doesn't depend on the locale and UTF-8 bytes pass
    // through.
    for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}
static std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::strchr(" \t\r\n", s[a]) != nullptr) a++;
    while (b > a && std::strchr(" \t\r\n", s[b - 1]) != nullptr) b--;
    return s.substr(a, b - a);
}

static void set_defaults(const PadBindsSpec* spec, char (*mapping)[48])
{
    // Goes over the full array, not just the layout's inputs, so rows past the count are emptied.
    for (int b = 0; b < MUI_PAD_MAX_BUTTONS; b++)
        copy(mapping[b], 48, b < buttons(spec) && spec->defaults[b] != nullptr ? spec->defaults[b] : "");
}

// Profile creation, see (2); null when all 16 slots are used.
static PadBindsProfile* alloc_map(PadBindsStore* st, const char* id)
{
    // A known id returns its profile unchanged, which lets callers use this both to look up and to
    // create.
    for (PadBindsProfile& p : st->profiles)
        if (p.used != 0 && std::strcmp(p.id, id) == 0) return &p;
    for (PadBindsProfile& p : st->profiles) {
        if (p.used != 0) continue;
        p = PadBindsProfile{};
        p.used = 1;
        p.deadzone = st->spec->default_deadzone;
        copy(p.id, sizeof p.id, id);
        set_defaults(st->spec, p.mapping);
        // An unbound base entry doesn't override: the new profile keeps the layout's default for
        // that input.
        for (int b = 0; b < buttons(st->spec); b++)
            if (st->base[b][0] != '\0') copy(p.mapping[b], 48, st->base[b]);
        return &p;
    }
    return nullptr;
}

// Lookup without creation, for queries and for delete, so asking about an unknown controller
// doesn't use up a slot.
static PadBindsProfile* find(PadBindsStore* st, const char* id)
{
    for (PadBindsProfile& p : st->profiles)
        if (p.used != 0 && std::strcmp(p.id, id) == 0) return &p;
    return nullptr;
}

//---- reading ----------------------------------------------------------------------------------------------------
// The file's lines in pieces of 255 characters, leading white space skipped, trailing removed.
template <typename Fn>
static void each_line(const std::string& text, Fn fn)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // The cut-off remainder is handed on as a further line. Writing uses its own loop without
        // this limit, so foreign lines are kept whole.
        if (end - start > 255) end = start + 255;
        const std::string line = trim(text.substr(start, end - start));
        // Steps over the newline only if the piece ended there; a piece cut at 255 goes on at the
        // very next character.
        start = end < text.size() && text[end] == '\n' ? end + 1 : end;
        if (!line.empty() && line[0] != '#' && line[0] != ';') fn(line);
    }
}

static int button_of(const PadBindsSpec* spec, const std::string& key)
{
    // The layout's key names must be lower case, as only the file's side is lowered here.
    const std::string k = lower(key.substr(0, 31));
    for (int b = 0; b < buttons(spec); b++)
        if (k == spec->keys[b]) return b;
    return -1;
}

static void load_ini(PadBindsStore* st, const std::string& text)
{
    const PadBindsSpec* spec = st->spec;
    // Base and profiles are both reset first, so a reload leaves nothing of the previous file
    // behind.
    set_defaults(spec, st->base);
    for (PadBindsProfile& p : st->profiles) p = PadBindsProfile{};
    enum { NONE, BASE, PROFILE, GAMEPADS } where = NONE;
    PadBindsProfile* prof = nullptr;
    each_line(text, [&](const std::string& line) {
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name = lower(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)).substr(0, 95);
            where = NONE;
            if (name == "mapping") where = BASE;
            else if (name == "gamepads") where = GAMEPADS;
            else if (name.size() > 8 && name.compare(0, 8, "mapping.") == 0) {
                // Creates the profile when the section opens, with defaults and base already in
                // it; the lines that follow overwrite single inputs. If no slot is free the
                // section's lines are ignored.
                prof = alloc_map(st, name.substr(8, 39).c_str());
                where = prof != nullptr ? PROFILE : NONE;
            }
            return;
        }
        const size_t eq = line.find('=');
        // Lines of other sections are not stored in memory; write_file takes them from the file
        // itself.
        if (eq == std::string::npos || where == NONE) return;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (where == GAMEPADS) {
            // A name entry alone is enough to create a profile, even without a mapping section for
            // that id.
            if (PadBindsProfile* p = alloc_map(st, lower(key).substr(0, 39).c_str())) copy(p->name, sizeof p->name, value.c_str());
            return;
        }
        const int b = button_of(spec, key);
        if (b >= 0) {
            std::string v = value.substr(0, 47);
            // Only the first source of a list is kept: "LeftY- , dpup" is cut at the comma,
            // trimmed and lowered to "lefty-".
            v = lower(trim(v.substr(0, v.find(','))));
            // Both words become the empty string, the form unbound has in memory.
            if (v == "none" || v == "disabled") v.clear();
            copy(where == BASE ? st->base[b] : prof->mapping[b], 48, v.c_str());
            return;
        }
        // The settings below exist per profile; in the base section only inputs count.
        if (where != PROFILE) return;
        const std::string k = lower(key);
        if (k == "deadzone") {
            // Text without a number parses as 0; 150 is held to 100.
            const long d = std::strtol(value.c_str(), nullptr, 10);
            prof->deadzone = static_cast<int32_t>(d < 0 ? 0 : d > 100 ? 100 : d);
        } else if (k == "name_custom") {
            prof->name_custom = std::strtol(value.c_str(), nullptr, 10) != 0 ? 1 : 0;
        } else if (k == "name" && prof->name[0] == '\0') {
            // Reached only while the name is still empty, so an entry already read from [gamepads]
            // wins.
            copy(prof->name, sizeof prof->name, value.c_str());
        }
    });
}

// Healing cardinals, see (3); true when a value changed.
static bool heal_cardinals(const PadBindsSpec* spec, char (*mapping)[48])
{
    // The range is clamped at both ends, so a layout may name cardinals beyond its inputs without
    // reading past the arrays.
    const int first = spec->cardinal_first < 0 ? 0 : spec->cardinal_first;
    int end = first + spec->cardinal_count;
    if (end > buttons(spec)) end = buttons(spec);
    bool changed = false;
    for (int i = first; i < end; i++) {
        const char* own = spec->defaults[i] != nullptr ? spec->defaults[i] : "";
        // Unbound and default directions need no healing; an input the player cleared stays
        // cleared.
        if (mapping[i][0] == '\0' || std::strcmp(mapping[i], own) == 0) continue;
        for (int j = first; j < end; j++) {
            if (j == i || spec->defaults[j] == nullptr) continue;
            // With defaults up "dpup" and down "dpdown", up bound to "dpdown" while down still has
            // "dpdown" goes back to "dpup". A complete swap stays, because down then holds "dpup"
            // and the second test fails.
            if (std::strcmp(spec->defaults[j], mapping[i]) == 0 && std::strcmp(mapping[j], spec->defaults[j]) == 0) {
                copy(mapping[i], 48, own);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

//---- writing, see (1) and (4) -----------------------------------------------------------------------------
static bool owned_header(const std::string& raw, bool* owned)
{
    size_t at = 0;
    while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t')) at++;
    // Returning false leaves *owned untouched, so the caller keeps its current section state for
    // ordinary lines.
    if (at >= raw.size() || raw[at] != '[') return false;
    const size_t close = raw.find(']', at);
    const std::string name = lower(raw.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1));
    *owned = name == "mapping" || name == "gamepads" || name.compare(0, 8, "mapping.") == 0;
    // True means any section header, ours or not; a foreign header is what ends an owned section.
    return true;
}

static void write_file(PadBindsStore* st)
{
    // The one guard that all changes pass through, so callers may call this after any change
    // without checking readable themselves.
    if (!st->readable) return;
    const PadBindsSpec* spec = st->spec;
    // Read again rather than kept from the load, so foreign lines changed on disk since then
    // survive. The owned sections come from memory alone.
    std::string old;
    (void)binds_read_text(st->path, &old);
    std::string out;
    bool owned = false;
    for (size_t start = 0; start < old.size();) {
        size_t end = old.find('\n', start);
        if (end == std::string::npos) end = old.size();
        std::string raw = old.substr(start, end - start);
        start = end + 1;
        // Windows line ends are dropped here, and lines go back out with a plain newline.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        bool is_owned = false;
        if (owned_header(raw, &is_owned)) owned = is_owned;
        // Skips the owned headers with everything up to the next header, comments included, since
        // those sections are written anew below.
        if (owned || trim(raw).empty()) continue;
        out += raw + "\n";
    }
    // Empty means that nothing foreign was found, as with a new file.
    if (out.empty()) out = spec->header != nullptr ? spec->header : "";

    int w = spec->key_width;
    if (w <= 0) {
        w = 11;   // "name_custom"
        // Without a fixed width the column fits the longest key, and at least "name_custom".
        for (int b = 0; b < buttons(spec); b++) w = std::max(w, static_cast<int>(std::strlen(spec->keys[b])));
    }
    char line[256];
    bool named = false;
    // The [gamepads] section is left out altogether when no profile has a name.
    for (const PadBindsProfile& p : st->profiles) named = named || (p.used != 0 && p.name[0] != '\0');
    if (named) {
        out += "[gamepads]\n";
        for (const PadBindsProfile& p : st->profiles) {
            if (p.used == 0 || p.name[0] == '\0') continue;
            out += std::string(p.id) + " = " + p.name + "\n";
        }
        out += "\n";
    }
    out += "[mapping]\n";
    for (int b = 0; b < buttons(spec); b++) {
        // "none" has to be spelled out: loading starts from the defaults, so a missing line would
        // bind the input again.
        std::snprintf(line, sizeof line, "%-*s = %s\n", w, spec->keys[b], st->base[b][0] != '\0' ? st->base[b] : "none");
        out += line;
    }
    out += "\n";
    for (const PadBindsProfile& p : st->profiles) {
        if (p.used == 0) continue;
        out += "[mapping." + std::string(p.id) + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n", w, "deadzone", p.deadzone < 0 ? 0 : p.deadzone > 100 ? 100 : p.deadzone);
        out += line;
        std::snprintf(line, sizeof line, "%-*s = %d\n", w, "name_custom", p.name_custom != 0 ? 1 : 0);
        out += line;
        for (int b = 0; b < buttons(spec); b++) {
            // As for the base, an unbound input needs its line; otherwise the next load would fill
            // it from the base or the defaults.
            std::snprintf(line, sizeof line, "%-*s = %s\n", w, spec->keys[b], p.mapping[b][0] != '\0' ? p.mapping[b] : "none");
            out += line;
        }
        out += "\n";
    }
    (void)binds_write_text(st->path, out);
}

//---- stores -----------------------------------------------------------------------------------------------------
static PadBindsStore* bind_store(const PadBindsSpec* spec)
{
    // Layouts are told apart by address, so a spec must outlive its store and stay in one place.
    for (PadBindsStore& st : s_stores)
        if (st.spec == spec) return &st;
    for (PadBindsStore& st : s_stores) {
        if (st.spec != nullptr) continue;
        // Wipes the slot before claiming it, so loaded is 0 and the first use opens the file.
        st = PadBindsStore{};
        st.spec = spec;
        return &st;
    }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise MUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

static void open_store(PadBindsStore* st, const char* path)
{
    copy(st->path, sizeof st->path, path != nullptr && path[0] != '\0' ? path : "input.ini");
    std::string text;
    const BindsRead r = binds_read_text(st->path, &text);
    // Must be known before any write_file below; a missing file counts as readable because
    // creating it loses nothing.
    st->readable = r != BINDS_READ_FAILED;
    load_ini(st, text);
    bool changed = heal_cardinals(st->spec, st->base);
    // The heal call stands left of the ||, so it runs for every profile even after an earlier one
    // changed.
    for (PadBindsProfile& p : st->profiles)
        if (p.used != 0) changed = heal_cardinals(st->spec, p.mapping) || changed;
    // A missing file is never current, which is how it gets created on first open.
    bool current = r == BINDS_READ_OK && !changed;
    // The probe list ends with a null pointer. If no line of the file begins with one of its
    // strings, the file is rewritten once in the present form, even though nothing was healed.
    if (current && st->spec->legacy_probe != nullptr && st->spec->legacy_probe[0] != nullptr) {
        current = false;
        size_t start = 0;
        while (start < text.size() && !current) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            size_t at = start;
            while (at < end && (text[at] == ' ' || text[at] == '\t')) at++;
            // Compared after leading blanks, as a prefix: a probe "[mapping" would match the line
            // "  [mapping]".
            for (const char* const* probe = st->spec->legacy_probe; *probe != nullptr && !current; probe++)
                current = text.compare(at, std::strlen(*probe), *probe) == 0;
            start = end + 1;
        }
    }
    if (!current) write_file(st);
    st->loaded = 1;
}

// The store of the layout, loaded from path; null when none is free.
static PadBindsStore* ensure_init(const PadBindsSpec* spec, const char* path)
{
    PadBindsStore* st = bind_store(spec);
    if (st == nullptr) return nullptr;
    // Memory is reused only for the very same path text. A null or empty path never equals the
    // stored "input.ini", so such calls read the file again each time.
    if (st->loaded != 0 && path != nullptr && st->path[0] != '\0' && std::strcmp(st->path, path) == 0) return st;
    open_store(st, path);
    return st;
}

//---- the operations -----------------------------------------------------------------------------------------------
static bool has_id(const char* id) { return id != nullptr && id[0] != '\0'; }

void mui_pad_binds_init(const PadBindsSpec* spec, const char* path)
{
    PadBindsStore* st = bind_store(spec);
    if (st == nullptr) return;
    // Forces a reload even for the path already open, unlike ensure_init.
    st->loaded = 0;
    open_store(st, path);
}

void mui_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* id, const char* name, int deadzone)
{
    if (!has_id(id)) return;
    PadBindsStore* st = ensure_init(spec, path);
    PadBindsProfile* p = st != nullptr ? alloc_map(st, id) : nullptr;
    if (p == nullptr) return;
    // The generic name "Gamepad" is not worth storing, and a custom name is replaced only if it is
    // empty.
    if (name != nullptr && name[0] != '\0' && std::strcmp(name, "Gamepad") != 0 && (p->name_custom == 0 || p->name[0] == '\0'))
        copy(p->name, sizeof p->name, name);
    // A negative deadzone means no opinion and keeps the profile's value.
    if (deadzone >= 0) p->deadzone = deadzone > 100 ? 100 : deadzone;
    write_file(st);
}

void mui_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* id, const char* name,
                                int custom, int deadzone)
{
    if (!has_id(id)) return;
    PadBindsStore* st = ensure_init(spec, path);
    PadBindsProfile* p = st != nullptr ? alloc_map(st, id) : nullptr;
    if (p == nullptr) return;
    // An empty name keeps the old one, but the custom flag below is set regardless.
    if (name != nullptr && name[0] != '\0') copy(p->name, sizeof p->name, name);
    p->name_custom = custom != 0 ? 1 : 0;
    // Negative asks for the layout's default, which is then clamped like any other value.
    if (deadzone < 0) deadzone = spec->default_deadzone;
    p->deadzone = deadzone < 0 ? 0 : deadzone > 100 ? 100 : deadzone;
    write_file(st);
}

void mui_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* id, const char* name)
{
    if (!has_id(id) || name == nullptr || name[0] == '\0') return;
    PadBindsStore* st = ensure_init(spec, path);
    PadBindsProfile* p = st != nullptr ? alloc_map(st, id) : nullptr;
    if (p == nullptr) return;
    copy(p->name, sizeof p->name, name);
    // Marks the name as the player's, so the next connection's remember call won't put the device
    // name back.
    p->name_custom = 1;
    write_file(st);
}

void mui_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* id)
{
    if (!has_id(id)) return;
    PadBindsStore* st = ensure_init(spec, path);
    // Uses find, not alloc_map: deleting an unknown id must not create it, and the file is then
    // left alone.
    PadBindsProfile* p = st != nullptr ? find(st, id) : nullptr;
    if (p == nullptr) return;
    *p = PadBindsProfile{};
    write_file(st);
}

void mui_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* id, int button, int kind, int code, int sign)
{
    // Both limits are needed, since a layout may declare more inputs than the arrays hold.
    if (!has_id(id) || button < 0 || button >= spec->count || button >= MUI_PAD_MAX_BUTTONS) return;
    PadBindsStore* st = ensure_init(spec, path);
    PadBindsProfile* p = st != nullptr ? alloc_map(st, id) : nullptr;
    if (p == nullptr) return;
    // Cleared first, so any kind other than 1 or 2 unbinds the input.
    p->mapping[button][0] = '\0';
    if (kind == 1) {
        const char* s = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code));
        // SDL gives null for a code that is no button, and copy turns that into unbound.
        copy(p->mapping[button], 48, s);
    } else if (kind == 2) {
        const char* s = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
        char t[32];
        // The sign becomes the suffix: the left stick's vertical axis with sign -1 is stored as
        // "lefty-"; zero counts as plus.
        std::snprintf(t, sizeof t, "%s%c", s != nullptr ? s : "axis", sign < 0 ? '-' : '+');
        copy(p->mapping[button], 48, t);
    }
    write_file(st);
}

void mui_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* id)
{
    if (!has_id(id)) return;
    PadBindsStore* st = ensure_init(spec, path);
    PadBindsProfile* p = st != nullptr ? alloc_map(st, id) : nullptr;
    if (p == nullptr) return;
    // Goes back to the layout's defaults, not to the base mapping; name and deadzone stay.
    set_defaults(spec, p->mapping);
    write_file(st);
}

void mui_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* id, int button, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0) return;
    PadBindsStore* st = ensure_init(spec, path);
    const char* label = "(unbound)";
    if (st != nullptr && button >= 0 && button < buttons(spec)) {
        // The first non-empty text wins: the profile's, then the base mapping's, then the default.
        // An unknown id isn't created, it just starts at the base.
        const PadBindsProfile* p = has_id(id) ? find(st, id) : nullptr;
        if (p != nullptr && p->mapping[button][0] != '\0') label = p->mapping[button];
        else if (st->base[button][0] != '\0') label = st->base[button];
        else if (spec->defaults[button] != nullptr) label = spec->defaults[button];
    }
    copy(out, capacity, label);
}

int mui_pad_binds_known_count(const PadBindsSpec* spec, const char* path)
{
    PadBindsStore* st = ensure_init(spec, path);
    int n = 0;
    // With no store free the loop doesn't run and the count is 0.
    for (int i = 0; st != nullptr && i < MUI_PAD_MAX_PROFILES; i++) n += st->profiles[i].used != 0 ? 1 : 0;
    return n;
}

int mui_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int index, char* id, size_t id_capacity,
                           char* name, size_t name_capacity)
{
    PadBindsStore* st = ensure_init(spec, path);
    if (st == nullptr || index < 0) return 0;
    for (const PadBindsProfile& p : st->profiles) {
        // The index counts used slots only, as the decrement is reached just for those. With slots
        // 0 and 2 in use, index 1 is slot 2; a delete therefore shifts later indices.
        if (p.used == 0 || index-- != 0) continue;
        if (id != nullptr && id_capacity > 0) copy(id, id_capacity, p.id);
        if (name != nullptr && name_capacity > 0) {
            const size_t len = std::strlen(p.id);
            // An unnamed profile gets a label for display only, from the last eight characters of
            // its id; the stored name stays empty.
            if (p.name[0] != '\0' && std::strcmp(p.name, "Gamepad") != 0) copy(name, name_capacity, p.name);
            else if (len >= 8) std::snprintf(name, name_capacity, "Controller \xE2\x80\xA6%s", p.id + len - 8);
            else copy(name, name_capacity, "Controller");
        }
        return 1;
    }
    return 0;
}

void mui_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* id, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0) return;
    // Set before the lookup, so an unknown controller yields an empty string.
    out[0] = '\0';
    PadBindsStore* st = ensure_init(spec, path);
    const PadBindsProfile* p = st != nullptr && has_id(id) ? find(st, id) : nullptr;
    if (p != nullptr) copy(out, capacity, p->name);
}

int mui_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* id)
{
    PadBindsStore* st = ensure_init(spec, path);
    const PadBindsProfile* p = st != nullptr && has_id(id) ? find(st, id) : nullptr;
    // An unknown id counts as not custom.
    return p != nullptr && p->name_custom != 0 ? 1 : 0;
}

int mui_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* id)
{
    PadBindsStore* st = ensure_init(spec, path);
    const PadBindsProfile* p = st != nullptr && has_id(id) ? find(st, id) : nullptr;
    // Covers an unknown id as well as a store that could not be had.
    if (p == nullptr) return spec->default_deadzone;
    return p->deadzone < 0 ? 0 : p->deadzone > 100 ? 100 : p->deadzone;
}

void mui_pad_binds_sibling_path(const char* path, const char* file_name, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0) return;
    out[0] = '\0';
    if (file_name == nullptr || file_name[0] == '\0') return;
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    const char* back = path != nullptr ? std::strrchr(path, '\\') : nullptr;
    // Takes whichever separator comes last, so mixed paths work: in "C:\games/n64\input.cfg" it is
    // the second backslash.
    const char* sep = slash == nullptr || (back != nullptr && back > slash) ? back : slash;
    if (sep == nullptr) {
        copy(out, capacity, file_name);
        return;
    }
    // The precision includes the separator: for "cfg/input.cfg" it is 4, so "cfg/" is kept and
    // "input.ini" gives "cfg/input.ini".
    std::snprintf(out, capacity, "%.*s%s", static_cast<int>(sep - path + 1), path, file_name);
}
