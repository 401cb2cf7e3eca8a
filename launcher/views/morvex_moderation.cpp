// morvex_moderation.cpp - the ignore and block list in moderation.ini.
//
// Design notes
//  (1) The file is written whole through the tree's replacement: the text
//      goes to "moderation.ini.tmp" beside it and moves over it only when
//      complete, so a failed or short write keeps the player's old list.
//  (2) Removing an entry moves the last one into its place (the table's
//      order is not kept).
#include "views/morvex_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/plat_fs.h"

namespace {

constexpr int    kMaxEntries = 512;
// Longest text in bytes, without the terminator; the arrays in Entry are one byte larger.
constexpr size_t kIdMax = 39, kLabelMax = 63;

struct Entry {
    char id[kIdMax + 1];
    char label[kLabelMax + 1];
    int  level;
};

// Set by morvex_moderation_load and reused by each save, which is why saving is refused until a
// load has run.
char  s_path[1024];
bool  s_loaded;
Entry s_entries[kMaxEntries];
int   s_count;

// Every line starts with "#", so read_text skips the header when it reads the file back. A save
// writes only this text and the table, so comments added by hand last until the next save.
const char kHeader[] = "# Players you have chosen not to hear from, or not to meet.\n"
                       "#\n"
                       "# The key on the left is an opaque account id from the lobby server.\n"
                       "# The name on the right is only a LABEL, so this file is readable --\n"
                       "# it is never matched on, and it is whatever the player was last\n"
                       "# called. Renaming does not escape this list, and nobody inherits an\n"
                       "# entry by taking a name.\n"
                       "#\n"
                       "#   [ignored]  their chat is hidden\n"
                       "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
                       "#              pair you\n"
                       "#\n"
                       "# Written by the launcher; safe to edit by hand while it is closed.\n";

// max leaves out the terminator, so dst must hold max + 1 bytes. A 70-byte label keeps its first
// 63 bytes, with the zero at index 63.
void copy_cut(char* dst, size_t max, const std::string& src)
{
    const size_t n = src.size() < max ? src.size() : max;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) b--;
    return s.substr(a, b - a);
}

// A linear search in which the first match wins, so when the file lists an id twice the earlier
// line decides its level. A null or empty id matches nothing.
int find(const char* id)
{
    if (id == nullptr || id[0] == '\0') return -1;
    for (int i = 0; i < s_count; i++)
        if (std::strcmp(s_entries[i].id, id) == 0) return i;
    return -1;
}

// Appends to the table without looking for duplicates; the caller empties it first.
void read_text(const std::string& text)
{
    int level = 0;   // the section: 0 none or unknown
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > 511) end = start + 511;
        const std::string line = trim(text.substr(start, end - start));
        // Steps over the newline only when the piece ended at one. A piece cut at 511 bytes goes
        // on from the cut, so a 600-byte line is read as 511 and then 89 bytes. Either way start
        // moves forward, so the loop ends.
        start = end < text.size() && text[end] == '\n' ? end + 1 : end;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The header must match exactly after trimming. Lines under an unknown section are
            // skipped until a known one follows, and the next save drops them.
            level = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
            continue;
        }
        if (level == 0) continue;
        if (s_count >= kMaxEntries) return;
        const size_t eq = line.find('=');
        // Only the first "=" splits the line, so "abc = x=y" gives the id "abc" and the label
        // "x=y". Without any "=", the whole line is the id and the label is empty.
        const std::string id = trim(line.substr(0, eq));
        const std::string label = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        // An overlong id is skipped rather than cut, since a shortened key would be a different
        // id. An overlong label is merely cut, as it is never matched on.
        if (id.empty() || id.size() > kIdMax) continue;
        Entry& e = s_entries[s_count++];
        copy_cut(e.id, kIdMax, id);
        copy_cut(e.label, kLabelMax, label);
        e.level = level;
    }
}

// Writes the std::string that morvex_moderation_save passes as user; a short write returns false
// and so fails the replacement.
bool fill(std::FILE* f, void* user)
{
    const std::string* text = static_cast<const std::string*>(user);
    return std::fwrite(text->data(), 1, text->size(), f) == text->size();
}

}  // namespace

extern "C" {

int morvex_moderation_load(const char* dir)
{
    std::snprintf(s_path, sizeof s_path, "%s/moderation.ini", dir != nullptr && dir[0] != '\0' ? dir : ".");
    // Set before the file is opened, so a player without a file yet can still save the first
    // entry.
    s_loaded = true;
    s_count = 0;
    std::FILE* f = std::fopen(s_path, "rb");
    if (f == nullptr) return 0;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    read_text(text);
    return 0;
}

// See (1).
int morvex_moderation_save(void)
{
    if (!s_loaded) return -1;
    std::string text = kHeader;
    // One pass per level groups the entries under their section, and a section without entries
    // gets no header. After a reload the ignored entries therefore come before the blocked ones,
    // whatever the order was.
    for (int level = 1; level <= 2; level++) {
        bool any = false;
        for (int i = 0; i < s_count; i++) {
            if (s_entries[i].level != level) continue;
            if (!any) text += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
            any = true;
            text += std::string(s_entries[i].id) + " = " + s_entries[i].label + "\n";
        }
    }
    return plat_replace_file(s_path, "%n.tmp", 0666, fill, &text, nullptr) ? 0 : -1;
}

int morvex_moderation_level(const char* id)
{
    const int i = find(id);
    return i >= 0 ? s_entries[i].level : 0;
}
// Any non-zero level counts, so a blocked player is also reported as ignored.
int morvex_moderation_is_ignored(const char* id) { return morvex_moderation_level(id) != 0 ? 1 : 0; }
int morvex_moderation_is_blocked(const char* id) { return morvex_moderation_level(id) == 2 ? 1 : 0; }

// See (2).
void morvex_moderation_set(const char* id, const char* label, int level)
{
    if (id == nullptr || id[0] == '\0') return;
    const int i = find(id);
    const bool has_label = label != nullptr && label[0] != '\0';
    if (i >= 0 && level == 0) {
        // Removing A from A, B, C leaves C, B. The last entry's index changes, so an index held
        // across a removal may name another player.
        s_entries[i] = s_entries[--s_count];
    } else if (i >= 0) {
        if (has_label) copy_cut(s_entries[i].label, kLabelMax, label);
        s_entries[i].level = level;
    } else if (level == 0 || s_count >= kMaxEntries) {
        // Nothing changed, either because there was no entry to remove or because the table is
        // full, so the save is skipped.
        return;
    } else {
        Entry& e = s_entries[s_count++];
        copy_cut(e.id, kIdMax, id);
        copy_cut(e.label, kLabelMax, has_label ? label : "");
        e.level = level;
    }
    (void)morvex_moderation_save();
}

int morvex_moderation_count(void) { return s_count; }

int morvex_moderation_get(int index, char* id, size_t id_capacity, char* label, size_t label_capacity, int* level)
{
    if (index < 0 || index >= s_count) return 0;
    const Entry& e = s_entries[index];
    // The copy is cut to the capacity and always terminated.
    if (id != nullptr && id_capacity > 0) std::snprintf(id, id_capacity, "%s", e.id);
    if (label != nullptr && label_capacity > 0) std::snprintf(label, label_capacity, "%s", e.label);
    if (level != nullptr) *level = e.level;
    return 1;
}

int morvex_moderation_blocked_list(char* buf, size_t capacity)
{
    size_t total = 0, written = 0;
    bool   stopped = buf == nullptr || capacity == 0;
    if (!stopped) buf[0] = '\0';
    for (int i = 0; i < s_count; i++) {
        if (s_entries[i].level != 2) continue;
        const size_t sep = total > 0 ? 1 : 0;
        const size_t n = std::strlen(s_entries[i].id);
        // The 1 is for the terminator. With "abc" and "de" and a capacity of 5, "abc" fits (4
        // bytes), but ";de" would need 7, so buf holds "abc" and the result is 6. A result of
        // capacity or more tells the caller the list was cut.
        if (!stopped && written + sep + n + 1 <= capacity) {
            if (sep != 0) buf[written++] = ';';
            std::memcpy(buf + written, s_entries[i].id, n + 1);
            written += n;
        } else {
            // Once an id does not fit, later ones are only counted, even shorter ones, so buf
            // always holds an unbroken start of the list.
            stopped = true;
        }
        total += sep + n;
    }
    return static_cast<int>(total);
}

}  // extern "C"
