// memcard.cpp - the two memory-card images and the card files they live in.
//
// Design notes
//  (1) A slot is unbound (empty path), bound but absent, or present. Only a
//      present slot answers sector reads and writes; a write marks it dirty
//      until a flush succeeds.
//  (2) Loading never writes the card file. The only file a load creates is a
//      missing one, and only when the file system says it does not exist: a
//      file that exists but cannot be read is reported and left alone.
//  (3) A card whose extension payload cannot be read (a read error, or a tail
//      longer than 131,072 bytes) is not inserted: the guest would otherwise
//      see its saves and have every later save refused. The slot reports
//      MEMCARD_SLOT_PAYLOAD_REFUSED with a message and the file stays as it
//      is. Flushing still refuses such a slot (-2) as a second guard.
//  (4) Every write goes through publish_card into plat_replace_file: a temporary file created
//      exclusively beside the card ("<card>.tmp.<pid>.<seq>"), the image and
//      payload written and closed, then moved over the card, which makes the
//      data and the rename durable. A failure removes the temporary file and
//      leaves the card file as it was. A card path that is a symbolic link
//      stays one: the file it leads to is replaced, in that file's folder,
//      and keeps its permission bits; a new card is owner read/write only.
//      Inserting a card removes the temporaries of its pattern that a killed
//      save left (only that pattern, only in the card's folder).
//  (5) Paths are std::filesystem paths. A path whose temporary name would
//      pass MEMCARD_PATH_MAX_BYTES, or whose file name would pass
//      MEMCARD_NAME_MAX_BYTES, is refused when it is bound, never shortened.
//  (6) Only a regular file (or a link to one) is read as a card: opening a
//      FIFO for reading would block start-up until a writer came, and a
//      device is no card. Anything else is reported and left alone.
//  (7) Every write replaces the whole file with this program's image, so two
//      programs with one card would undo each other's saves. An inserted
//      card holds an advisory lock ("<card>.lock" beside the file the card
//      path leads to) until it is unbound; a program that finds the lock
//      taken gets the card read-only: the guest reads it, its writes are
//      refused (the card answers them as failed) and nothing is written, and
//      the message says so, naming the file. A folder where no lock file can
//      be made (read-only media) leaves the card unlocked as before.
//  (8) The two cards go together: a program holds both locks or neither, so
//      two programs started at once never split the pair (each creating one
//      card and finding the other in use). The locks are taken in the order
//      of their paths, the same in every program, and a program that finds
//      one held stops there, lets go of any it took and counts both cards
//      as the other program's (read-only, or absent while missing), said in
//      one line. The first lock is therefore won by exactly one program,
//      which then finds the second free. Two slots bound to one file share
//      its lock: the second is read-only, as before.
// Sections: state, paths, loading, publishing, binding, sectors, formatting,
// inspection, re-binding, diagnostics.
#include "devices/memcard.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/plat_fs.h"

namespace fs = std::filesystem;

//---- state ---------------------------------------------------------------------
namespace {

struct MemcardSlot {
    uint8_t              image[MEMCARD_IMAGE_BYTES];
    fs::path             path;                 // empty = unbound
    int                  present;
    int                  dirty;
    std::vector<uint8_t> payload;              // extension payload, kept byte for byte
    int                  payload_read_failed;
    int                  payload_rejected;
    int                  last_flush;
    std::string          flush_why;            // why the last flush failed; empty after a good one
    PsxMemcardSlotState  state;
    std::string          message;              // why the slot is not present; empty when fine
    bool                 refusal_logged;       // one refused-flush line per load
    PlatLock*            lock;                 // held while this program owns the card file, see (7)
    int                  read_only;            // another program holds the lock: no writes, see (7)
    bool                 elsewhere;            // the pair is another program's (8)
    bool                 said_with_pair;       // its in-use message waits for the pair's one line (8)
};

}  // namespace

static MemcardSlot         s_cards[2];
static PsxMemcardExtLoadFn s_ext_load;
static PsxMemcardExtSaveFn s_ext_save;

// The temporary's name beside the card file, see (4), and the room it needs
// beyond the card path: ".tmp." + pid + "." + seq.
static const char* const  MEMCARD_TMP_PATTERN = "%n.tmp.%p.%s";
static constexpr size_t   MEMCARD_TMP_SUFFIX_BYTES = 5 + 10 + 1 + 10;
static constexpr uint32_t MEMCARD_NEW_FILE_MODE = 0600;

static bool slot_ok(int slot) { return slot >= 0 && slot <= 1; }

static void slot_note(MemcardSlot& c, PsxMemcardSlotState state, const std::string& message)
{
    c.state = state;
    c.message = message;
    c.said_with_pair = false;
    if (!message.empty()) std::fprintf(stderr, "vandrosel runtime: %s\n", message.c_str());
}

// slot_note for a card another program holds: while the pair is another
// program's, the message waits for the pair's one line (8).
static void slot_note_in_use(MemcardSlot& c, PsxMemcardSlotState state, const std::string& message)
{
    if (!c.elsewhere) return slot_note(c, state, message);
    c.state = state;
    c.message = message;
    c.said_with_pair = true;
}

// Lets the card file's lock go; the slot is writable again as far as locks go.
static void slot_unlock(MemcardSlot& c)
{
    plat_lock_release(c.lock);
    c.lock = nullptr;
    c.read_only = 0;
    c.elsewhere = false;
}

static void slot_clear(MemcardSlot& c)
{
    slot_unlock(c);
    std::memset(c.image, 0, sizeof c.image);
    c.path.clear();
    c.present = 0;
    c.dirty = 0;
    c.payload.clear();
    c.payload.shrink_to_fit();
    c.payload_read_failed = 0;
    c.payload_rejected = 0;
    c.last_flush = 0;
    c.flush_why.clear();
    c.state = MEMCARD_SLOT_UNBOUND;
    c.message.clear();
    c.said_with_pair = false;
    c.refusal_logged = false;
}

//---- paths ---------------------------------------------------------------------
// Binds a slot to p after checking its length (5). Returns false, with the
// slot unbound and the refusal noted, when p is too long.
static bool slot_bind(int slot, const fs::path& p)
{
    MemcardSlot& c = s_cards[slot];
    const size_t total = p.native().size() + MEMCARD_TMP_SUFFIX_BYTES;
    const size_t name = p.filename().native().size() + MEMCARD_TMP_SUFFIX_BYTES;
    if (total > MEMCARD_PATH_MAX_BYTES || name > MEMCARD_NAME_MAX_BYTES) {
        c.path.clear();
        c.present = 0;
        c.dirty = 0;
        const bool name_long = name > MEMCARD_NAME_MAX_BYTES;
        const size_t have = name_long ? p.filename().native().size() : p.native().size();
        const size_t limit = (name_long ? MEMCARD_NAME_MAX_BYTES : MEMCARD_PATH_MAX_BYTES) - MEMCARD_TMP_SUFFIX_BYTES;
        char head[160];
        std::snprintf(head, sizeof head, "memory card %d: path refused, its %s is %zu bytes, longer than the %zu-byte limit: ",
                      slot + 1, name_long ? "file name" : "path", have, limit);
        slot_note(c, MEMCARD_SLOT_PATH_REFUSED, std::string(head) + p.string());
        return false;
    }
    slot_unlock(c);   // the lock belongs to the file bound before; loading takes the new one
    c.path = p;
    return true;
}

// The lock file of the bound slot's card (beside the file its path leads
// to), or empty when the path cannot be followed.
static std::string lock_path_of(int slot)
{
    PlatWriteTarget target;
    if (s_cards[slot].path.empty() || !plat_resolve_write_target(s_cards[slot].path.c_str(), &target, nullptr, 0))
        return "";
    return std::string(target.path) + ".lock";
}

// Takes the bound card file's lock unless this program holds it already (7);
// sets read_only when another program holds it.
static void slot_lock(int slot)
{
    MemcardSlot& c = s_cards[slot];
    if (c.lock != nullptr || c.path.empty()) return;
    c.read_only = 0;
    const std::string lock_path = lock_path_of(slot);
    if (!lock_path.empty() && plat_lock_take(lock_path.c_str(), &c.lock) == PLAT_LOCK_HELD_ELSEWHERE) c.read_only = 1;
}

// Takes the locks of both bound cards or of neither (8). A card whose lock
// cannot be made at all stays unlocked and writable (7).
static void slots_lock_pair(void)
{
    std::string lock[2] = {lock_path_of(0), lock_path_of(1)};
    int order[2] = {0, 1};
    if (lock[1] < lock[0]) order[0] = 1, order[1] = 0;
    bool elsewhere = false;
    for (int slot : order) {
        MemcardSlot& c = s_cards[slot];
        c.read_only = 0;
        if (lock[slot].empty() || c.lock != nullptr) continue;
        const int other = 1 - slot;
        if (lock[other] == lock[slot] && s_cards[other].lock != nullptr) {
            c.read_only = 1;   // this program's other slot holds the same file
            continue;
        }
        if (plat_lock_take(lock[slot].c_str(), &c.lock) == PLAT_LOCK_HELD_ELSEWHERE) {
            elsewhere = true;
            break;
        }
    }
    if (!elsewhere) return;
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = s_cards[slot];
        if (c.path.empty()) continue;
        slot_unlock(c);
        c.read_only = 1;
        c.elsewhere = true;
    }
}

// The one line for the cards another program holds (8): which are inserted
// read-only and which, missing, are not inserted. A card in another state
// (a short file, say) has said its own line, and then the other card its own.
static void say_cards_elsewhere(void)
{
    const MemcardSlot& a = s_cards[0];
    const MemcardSlot& b = s_cards[1];
    if (!a.said_with_pair || !b.said_with_pair) {
        for (const MemcardSlot& c : s_cards)
            if (c.said_with_pair) std::fprintf(stderr, "vandrosel runtime: %s\n", c.message.c_str());
        return;
    }
    std::string line = "memory cards 1 and 2 (" + a.path.string() + ", " + b.path.string() +
                       ") are in use by another program: ";
    if (a.state == b.state)
        line += a.state == MEMCARD_SLOT_READ_ONLY ? "both are inserted read-only and saves to them are not written"
                                                  : "both files are missing and neither card is inserted";
    else
        line += a.state == MEMCARD_SLOT_READ_ONLY
                    ? "card 1 is inserted read-only (saves to it are not written); card 2's file is missing and it "
                      "is not inserted"
                    : "card 1's file is missing and it is not inserted; card 2 is inserted read-only (saves to it are "
                      "not written)";
    std::fprintf(stderr, "vandrosel runtime: %s\n", line.c_str());
}

// The slot's message for a card another program holds (7).
static std::string read_only_message(int slot)
{
    return "memory card " + std::to_string(slot + 1) + ": " + s_cards[slot].path.string() +
           " is in use by another program; the card is inserted read-only and saves to it will not be written";
}

static fs::path default_card_path(const char* dir, int slot)
{
    return fs::path(dir) / (slot == 0 ? "card1.mcd" : "card2.mcd");
}

void memcard_ensure_dir(const char* dir)
{
    if (dir == nullptr || *dir == '\0') return;
    std::string p(dir);
    for (char& ch : p)
        if (ch == '\\') ch = '/';
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::error_code ec;
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        if (i == 2 && p[1] == ':') continue;       // "X:/": the drive prefix is never created
        fs::create_directory(fs::path(p.substr(0, i)), ec);
    }
    fs::create_directory(fs::path(p), ec);
}

// Why path cannot be read as a card file (6), or empty when it can be opened
// for reading without blocking: a regular file, or a link to one.
static std::string not_a_card_file(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec) return "cannot inspect it (" + ec.message() + ")";
    if (st.type() == fs::file_type::regular) return "";
    if (st.type() == fs::file_type::directory) return "it is a folder";
    if (st.type() == fs::file_type::fifo) return "it is a FIFO, not a card file";
    return "it is not a regular file";
}

// Removes what killed saves of this card left beside the file (4).
static void sweep_stale_temporaries(int slot)
{
    MemcardSlot& c = s_cards[slot];
    PlatWriteTarget target;
    if (!plat_resolve_write_target(c.path.c_str(), &target, nullptr, 0)) return;
    const int n = plat_remove_stale_temps(target.path, MEMCARD_TMP_PATTERN);
    if (n > 0)
        std::fprintf(stderr,
                     "vandrosel runtime: memory card %d: removed %d temporary file%s an interrupted save left "
                     "beside %s\n",
                     slot + 1, n, n == 1 ? "" : "s", target.path);
}

//---- loading -------------------------------------------------------------------
// Reads the image and any payload behind it from f. Returns -1 when fewer than
// 131,072 bytes could be read; otherwise 0, with payload_read_failed set when
// the tail was unreadable or too long (3).
static int load_card_image(int slot, std::FILE* f)
{
    MemcardSlot& c = s_cards[slot];
    c.payload.clear();
    c.payload_read_failed = 0;
    c.payload_rejected = 0;
    if (std::fread(c.image, 1, MEMCARD_IMAGE_BYTES, f) != MEMCARD_IMAGE_BYTES) return -1;
    std::vector<uint8_t> tail;
    try {
        tail.resize(MEMCARD_PAYLOAD_MAX_BYTES + 1);
    } catch (...) {
        c.payload_read_failed = 1;
        return 0;
    }
    const size_t n = std::fread(tail.data(), 1, tail.size(), f);
    if (std::ferror(f) || n > MEMCARD_PAYLOAD_MAX_BYTES) {
        c.payload_read_failed = 1;
    } else {
        tail.resize(n);
        c.payload = std::move(tail);
    }
    if (s_ext_load != nullptr && !c.payload_read_failed)
        c.payload_rejected = s_ext_load(slot, c.image, c.payload.empty() ? nullptr : c.payload.data(),
                                        static_cast<int32_t>(c.payload.size())) < 0;
    return 0;
}

static int publish_card(MemcardSlot& c, const uint8_t* payload, size_t payload_len, PlatReplaceResult* why = nullptr);

// Loads the bound slot from its file, creating a formatted file when none
// exists (2), after slots_lock_pair. Sets present, state and message.
static void slot_load_or_create(int slot)
{
    MemcardSlot& c = s_cards[slot];
    c.present = 0;
    c.dirty = 0;
    c.refusal_logged = false;
    c.state = MEMCARD_SLOT_ABSENT;
    c.message.clear();
    c.said_with_pair = false;
    const std::string shown = c.path.string();
    sweep_stale_temporaries(slot);
    std::error_code ec;
    const fs::file_status st = fs::status(c.path, ec);
    if (st.type() == fs::file_type::not_found && c.read_only) {
        slot_note_in_use(c, MEMCARD_SLOT_HELD_ELSEWHERE, "memory card " + std::to_string(slot + 1) + ": " + shown +
                                              " is missing and in use by another program; the card is not inserted");
        return;
    }
    if (st.type() == fs::file_type::not_found) {
        memcard_format(c.image);
        c.payload.clear();
        c.payload_read_failed = 0;
        c.payload_rejected = 0;
        PlatReplaceResult why{};
        if (publish_card(c, nullptr, 0, &why) != 0) {
            const int e = why.err_no != 0 ? why.err_no : EIO;
            slot_note(c, MEMCARD_SLOT_ABSENT, "memory card " + std::to_string(slot + 1) + ": could not create " +
                                                  shown + " (" + std::generic_category().message(e) + ")");
            return;
        }
        if (s_ext_load != nullptr) c.payload_rejected = s_ext_load(slot, c.image, nullptr, 0) < 0;
        c.present = 1;
        slot_note(c, MEMCARD_SLOT_PRESENT, "");
        return;
    }
    if (ec) {
        slot_note(c, MEMCARD_SLOT_ABSENT, "memory card " + std::to_string(slot + 1) + ": cannot inspect " + shown +
                                              " (" + ec.message() + "); the file is left untouched");
        return;
    }
    const std::string why = not_a_card_file(c.path);
    if (!why.empty()) {
        slot_note(c, MEMCARD_SLOT_ABSENT, "memory card " + std::to_string(slot + 1) + ": cannot use " + shown +
                                              ": " + why + "; the card is not inserted and the file is left untouched");
        return;
    }
    std::FILE* f = std::fopen(c.path.c_str(), "rb");
    if (f == nullptr) {
        slot_note(c, MEMCARD_SLOT_ABSENT, "memory card " + std::to_string(slot + 1) + ": cannot open " + shown +
                                              " for reading; the file is left untouched");
        return;
    }
    const int rc = load_card_image(slot, f);
    std::fclose(f);
    if (rc != 0) {
        slot_note(c, MEMCARD_SLOT_ABSENT, "memory card " + std::to_string(slot + 1) + ": " + shown +
                                              " is shorter than a 131072-byte card image; the file is left untouched");
        return;
    }
    if (c.payload_read_failed) {
        c.payload.clear();
        slot_note(c, MEMCARD_SLOT_PAYLOAD_REFUSED,
                  "memory card " + std::to_string(slot + 1) + ": " + shown +
                      " has an extension payload that could not be read or is longer than 131072 bytes; "
                      "the card is not inserted and the file is left untouched");
        return;
    }
    c.present = 1;
    if (c.read_only) slot_note_in_use(c, MEMCARD_SLOT_READ_ONLY, read_only_message(slot));
    else slot_note(c, MEMCARD_SLOT_PRESENT, "");
}

//---- publishing ------------------------------------------------------------------
namespace {
struct CardBytes {
    const uint8_t* image;
    const uint8_t* payload;
    size_t         payload_len;
};
}  // namespace

static bool fill_card(std::FILE* f, void* user)
{
    const CardBytes* b = static_cast<const CardBytes*>(user);
    bool ok = std::fwrite(b->image, 1, MEMCARD_IMAGE_BYTES, f) == MEMCARD_IMAGE_BYTES;
    if (ok && b->payload_len != 0) ok = std::fwrite(b->payload, 1, b->payload_len, f) == b->payload_len;
    return ok;
}

// Writes the image and payload to the slot's path atomically (4): the file
// behind a link is the one replaced, a FIFO or a device never (6). 0 or -1.
// Replaces the card file; on failure *why (when not null) holds the step and errno.
static int publish_card(MemcardSlot& c, const uint8_t* payload, size_t payload_len, PlatReplaceResult* why)
{
    if (c.path.empty()) return -1;
    CardBytes b{c.image, payload, payload_len};
    return plat_replace_file(c.path.c_str(), MEMCARD_TMP_PATTERN, MEMCARD_NEW_FILE_MODE, fill_card, &b, why) ? 0 : -1;
}

// A failed flush: its result, with why it failed for memcard_last_flush_reason.
static int flush_failed(MemcardSlot& c, int result, const std::string& why)
{
    c.flush_why = why;
    return c.last_flush = result;
}

static std::string replace_why(const PlatReplaceResult& r)
{
    char text[256];
    plat_replace_describe(&r, text, sizeof text);
    return text;
}

static int slot_flush(int slot)
{
    MemcardSlot& c = s_cards[slot];
    if (c.read_only)   // another program's card, see (7)
        return flush_failed(c, MEMCARD_FLUSH_REFUSED, "another program holds the card, so its writes are refused");
    if (c.payload_read_failed || c.payload_rejected) {
        flush_failed(c, MEMCARD_FLUSH_REFUSED,
                     std::string("its extension payload was ") + (c.payload_read_failed ? "unreadable" : "rejected"));
        if (!c.refusal_logged) {
            c.refusal_logged = true;
            std::fprintf(stderr,
                         "vandrosel runtime: memory card %d: not saving %s: its extension payload was %s; the "
                         "file is left untouched\n",
                         slot + 1, c.path.string().c_str(), c.payload_read_failed ? "unreadable" : "rejected");
        }
        return c.last_flush;
    }
    if (s_ext_load != nullptr && s_ext_save != nullptr) {
        std::vector<uint8_t> out;
        try {
            out.resize(MEMCARD_PAYLOAD_MAX_BYTES);
        } catch (...) {
            return flush_failed(c, MEMCARD_FLUSH_IO, "no memory for its extension payload");
        }
        const int32_t n = s_ext_save(slot, c.image, out.data(), static_cast<int32_t>(MEMCARD_PAYLOAD_MAX_BYTES));
        if (n < 0 || static_cast<uint32_t>(n) > MEMCARD_PAYLOAD_MAX_BYTES)
            return flush_failed(c, MEMCARD_FLUSH_REFUSED, "its extension codec refused the payload or made it longer "
                                                          "than 131072 bytes");
        out.resize(static_cast<size_t>(n));
        PlatReplaceResult why{PLAT_REPLACE_OK, 0};
        if (publish_card(c, out.data(), out.size(), &why) != 0) return flush_failed(c, MEMCARD_FLUSH_IO, replace_why(why));
        c.payload = std::move(out);
        c.dirty = 0;
        return flush_failed(c, MEMCARD_FLUSH_OK, "");
    }
    PlatReplaceResult why{PLAT_REPLACE_OK, 0};
    if (publish_card(c, c.payload.data(), c.payload.size(), &why) != 0)
        return flush_failed(c, MEMCARD_FLUSH_IO, replace_why(why));
    c.dirty = 0;
    return flush_failed(c, MEMCARD_FLUSH_OK, "");
}

int memcard_flush(int slot)
{
    if (!slot_ok(slot)) return -1;
    MemcardSlot& c = s_cards[slot];
    if (!c.dirty || c.path.empty()) return 0;
    return slot_flush(slot);
}

void memcard_flush_all(void)
{
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int slot) { return slot_ok(slot) ? s_cards[slot].last_flush : -1; }
const char* memcard_last_flush_reason(int slot) { return slot_ok(slot) ? s_cards[slot].flush_why.c_str() : ""; }

PsxMemcardSlotState memcard_slot_state(int slot) { return slot_ok(slot) ? s_cards[slot].state : MEMCARD_SLOT_UNBOUND; }

const char* memcard_slot_message(int slot) { return slot_ok(slot) ? s_cards[slot].message.c_str() : ""; }

//---- binding -----------------------------------------------------------------------
void memcard_init_slots(const char* dir, const PsxMemcardSlotOptions* options)
{
    slot_clear(s_cards[0]);
    slot_clear(s_cards[1]);
    const bool have_dir = dir != nullptr && *dir != '\0';
    if (have_dir) memcard_ensure_dir(dir);
    for (int slot = 0; slot < 2; ++slot) {
        if (options != nullptr && !options[slot].enabled) continue;
        fs::path p;
        if (options != nullptr && options[slot].path != nullptr && options[slot].path[0] != '\0')
            p = options[slot].path;
        else if (dir != nullptr)
            p = default_card_path(dir, slot);
        else
            continue;
        slot_bind(slot, p);
    }
    slots_lock_pair();
    for (int slot = 0; slot < 2; ++slot)
        if (!s_cards[slot].path.empty()) slot_load_or_create(slot);
    say_cards_elsewhere();
}

void memcard_init(const char* dir) { memcard_init_slots(dir, nullptr); }

void memcard_set_extension_codec(PsxMemcardExtLoadFn load, PsxMemcardExtSaveFn save)
{
    const bool on = load != nullptr && save != nullptr;
    s_ext_load = on ? load : nullptr;
    s_ext_save = on ? save : nullptr;
    for (MemcardSlot& c : s_cards) {
        c.payload_rejected = on && c.present ? 1 : 0;
        c.refusal_logged = false;
    }
}

bool memcard_extension_codec_active(void) { return s_ext_load != nullptr && s_ext_save != nullptr; }

//---- sectors --------------------------------------------------------------------------
bool memcard_is_present(int slot) { return slot_ok(slot) && s_cards[slot].present != 0; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t* out128)
{
    if (!memcard_is_present(slot) || sector >= MEMCARD_SECTORS || out128 == nullptr) return -1;
    std::memcpy(out128, s_cards[slot].image + sector * MEMCARD_SECTOR_BYTES, MEMCARD_SECTOR_BYTES);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t* in128)
{
    if (!memcard_is_present(slot) || sector >= MEMCARD_SECTORS || in128 == nullptr) return -1;
    if (s_cards[slot].read_only) return -1;   // the guest learns the save failed, see (7)
    std::memcpy(s_cards[slot].image + sector * MEMCARD_SECTOR_BYTES, in128, MEMCARD_SECTOR_BYTES);
    s_cards[slot].dirty = 1;
    return 0;
}

//---- formatting -------------------------------------------------------------------------
void memcard_format(uint8_t* image)
{
    std::memset(image, 0xFF, MEMCARD_IMAGE_BYTES);
    uint8_t* f0 = image;
    std::memset(f0, 0, MEMCARD_SECTOR_BYTES);
    f0[0] = 'M';
    f0[1] = 'C';
    f0[127] = 0x0E;                                    // XOR of bytes 0-126
    for (uint32_t i = 1; i <= 15; ++i) {               // directory: every block free
        uint8_t* f = image + i * MEMCARD_SECTOR_BYTES;
        std::memset(f, 0, MEMCARD_SECTOR_BYTES);
        f[0] = 0xA0;
        f[8] = 0xFF;
        f[9] = 0xFF;
        f[127] = 0xA0;
    }
    for (uint32_t i = 16; i <= 35; ++i) {              // broken-sector list: empty
        uint8_t* f = image + i * MEMCARD_SECTOR_BYTES;
        std::memset(f, 0, MEMCARD_SECTOR_BYTES);
        std::memset(f, 0xFF, 4);
        f[8] = 0xFF;
        f[9] = 0xFF;
    }
    std::memset(image + 36 * MEMCARD_SECTOR_BYTES, 0, 27 * MEMCARD_SECTOR_BYTES);   // frames 36-62
    std::memcpy(image + 63 * MEMCARD_SECTOR_BYTES, f0, MEMCARD_SECTOR_BYTES);
}

int memcard_format_file(const char* path)
{
    if (path == nullptr || *path == '\0') return -1;
    std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
    memcard_format(image.data());
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return -1;
    bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

//---- inspection ---------------------------------------------------------------------------
int memcard_summary_path(const char* path, PsxMemcardSummary* out)
{
    if (out == nullptr) return -1;
    std::memset(out, 0, sizeof *out);
    out->blocks_total = 15;
    if (path == nullptr || *path == '\0' || !not_a_card_file(path).empty()) return 0;   // (6)
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    out->opened = 1;
    std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES, 0);
    const size_t n = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    out->image_valid = n == MEMCARD_IMAGE_BYTES && image[0] == 'M' && image[1] == 'C';
    for (uint32_t i = 1; i <= 15; ++i) {
        if (n < (i + 1) * MEMCARD_SECTOR_BYTES) break;
        if ((image[i * MEMCARD_SECTOR_BYTES] & 0xF0) == 0x50) {
            out->in_use[i - 1] = 1;
            ++out->blocks_used;
        }
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    out->size_bytes = ec ? static_cast<int64_t>(n) : static_cast<int64_t>(size);
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (!ec)
        out->mtime_seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
                .count();
    return 0;
}

int memcard_export_raw(int slot, const char* dst)
{
    if (!memcard_is_present(slot) || dst == nullptr || *dst == '\0') return -1;
    std::FILE* f = std::fopen(dst, "wb");
    if (f == nullptr) return -1;
    bool ok = std::fwrite(s_cards[slot].image, 1, MEMCARD_IMAGE_BYTES, f) == MEMCARD_IMAGE_BYTES;
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

int memcard_import_raw(int slot, const char* src)
{
    if (!slot_ok(slot) || s_cards[slot].path.empty() || src == nullptr || !not_a_card_file(src).empty()) return -1;
    slot_lock(slot);
    if (s_cards[slot].read_only) return -1;
    std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
    std::FILE* f = std::fopen(src, "rb");
    if (f == nullptr) return -1;
    const size_t n = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (n != MEMCARD_IMAGE_BYTES) return -1;
    MemcardSlot& c = s_cards[slot];
    std::memcpy(c.image, image.data(), MEMCARD_IMAGE_BYTES);
    c.payload.clear();
    c.payload_read_failed = 0;
    c.payload_rejected = s_ext_load != nullptr && s_ext_load(slot, c.image, nullptr, 0) < 0;
    c.refusal_logged = false;
    c.present = 1;
    c.dirty = 1;
    slot_note(c, MEMCARD_SLOT_PRESENT, "");
    return slot_flush(slot);
}

//---- re-binding ------------------------------------------------------------------------------
int memcard_rebind_dir(const char* dir)
{
    if (dir == nullptr || *dir == '\0') return -1;
    memcard_ensure_dir(dir);
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = s_cards[slot];
        if (!c.present && c.path.empty()) continue;
        const int was_present = c.present;
        if (!slot_bind(slot, default_card_path(dir, slot))) continue;
        c.present = was_present;
        slot_lock(slot);
        if (c.read_only) {   // another program's card there: this image is not written over it
            slot_note(c, MEMCARD_SLOT_READ_ONLY, read_only_message(slot));
            continue;
        }
        c.dirty = 1;
        slot_flush(slot);
    }
    return 0;
}

void memcard_rebind_paths(const char* path1, const char* path2)
{
    if (path1 != nullptr && *path1 != '\0') slot_bind(0, path1);
    if (path2 != nullptr && *path2 != '\0') slot_bind(1, path2);
}

int memcard_rebind_path(int slot, const char* path)
{
    if (!slot_ok(slot)) return -1;
    MemcardSlot& c = s_cards[slot];
    if (path == nullptr || *path == '\0') {
        slot_unlock(c);
        c.path.clear();
        c.present = 0;
        c.dirty = 0;
        c.state = MEMCARD_SLOT_UNBOUND;
        c.message.clear();
        return 0;
    }
    if (!slot_bind(slot, path)) return -1;
    const fs::path parent = c.path.parent_path();
    if (!parent.empty() && parent != c.path.root_path()) memcard_ensure_dir(parent.string().c_str());
    return 0;
}

void memcard_reload_bound(void)
{
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = s_cards[slot];
        if (c.path.empty()) {
            c.present = 0;
            c.dirty = 0;
            c.payload.clear();
            continue;
        }
        c.present = 0;
        c.dirty = 0;
        c.refusal_logged = false;
        slot_lock(slot);
        const std::string why = not_a_card_file(c.path);
        std::FILE* f = why.empty() ? std::fopen(c.path.c_str(), "rb") : nullptr;
        if (f == nullptr) {
            c.payload.clear();
            slot_note(c, MEMCARD_SLOT_ABSENT, "memory card " + std::to_string(slot + 1) + ": cannot open " +
                                                  c.path.string() + " for reading" + (why.empty() ? "" : ": " + why));
            continue;
        }
        const int rc = load_card_image(slot, f);
        std::fclose(f);
        if (rc != 0) {
            c.payload.clear();
            slot_note(c, MEMCARD_SLOT_ABSENT, "memory card " + std::to_string(slot + 1) + ": " + c.path.string() +
                                                  " is shorter than a 131072-byte card image");
        } else if (c.payload_read_failed) {
            c.payload.clear();
            slot_note(c, MEMCARD_SLOT_PAYLOAD_REFUSED,
                      "memory card " + std::to_string(slot + 1) + ": " + c.path.string() +
                          " has an extension payload that could not be read or is longer than 131072 bytes; "
                          "the card is not inserted and the file is left untouched");
        } else {
            c.present = 1;
            if (c.read_only) slot_note(c, MEMCARD_SLOT_READ_ONLY, read_only_message(slot));
            else slot_note(c, MEMCARD_SLOT_PRESENT, "");
        }
    }
}

//---- diagnostics ---------------------------------------------------------------------------------
int memcard_debug_info(int slot, char* path_out, size_t path_cap, uint8_t first2[2], int* present, int* dirty)
{
    if (!slot_ok(slot)) return -1;
    const MemcardSlot& c = s_cards[slot];
    if (path_out != nullptr && path_cap > 0) {
        const std::string& s = c.path.native();
        const size_t n = s.size() < path_cap - 1 ? s.size() : path_cap - 1;
        std::memcpy(path_out, s.data(), n);
        path_out[n] = '\0';
    }
    if (first2 != nullptr) {
        first2[0] = c.image[0];
        first2[1] = c.image[1];
    }
    if (present != nullptr) *present = c.present;
    if (dirty != nullptr) *dirty = c.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* dst)
{
    if (!memcard_is_present(slot) || dst == nullptr || length == 0 || offset >= MEMCARD_IMAGE_BYTES) return 0;
    const uint32_t n = length < MEMCARD_IMAGE_BYTES - offset ? length : MEMCARD_IMAGE_BYTES - offset;
    std::memcpy(dst, s_cards[slot].image + offset, n);
    return n;
}
