// save_places.cpp - the folders the program saves into, checked when the
// machine is built.
//
// Design notes
//  (1) A folder counts as writable when the system says this process may
//      create files in it (plat_folder_writable): the question is asked, not
//      tried, so the check writes nothing into the player's folders.
//  (2) One note reaches the screen (the on-screen display holds one message):
//      the folder of the cards and states first, as what is lost there is
//      the player's progress, then the program's folder, then a card slot.
//      Standard error gets every line. The note is shown from the first host
//      frame on, for 10 seconds: pushed when the machine is built, it would
//      spend its time before the window shows anything.
#include "startup/save_places.h"

#include <cstdio>
#include <string>

#include "devices/memcard.h"
#include "platform/plat_fs.h"
#include "psx_host_frame.h"

namespace fs = std::filesystem;

static char s_note[64];
static const char* s_state_reason = "";
static bool s_note_pending;   // the note waits for the first frame, see (2)

void save_places_reset(void)
{
    s_note[0] = '\0';
    s_state_reason = "";
    s_note_pending = false;
}

void save_places_frame(void)
{
    if (!s_note_pending) return;
    s_note_pending = false;
    host_osd_push(s_note, 10000);
}

const char* save_places_note(void) { return s_note; }
const char* save_places_state_reason(void) { return s_state_reason; }

static bool same_folder(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return a.lexically_normal() == b.lexically_normal() || fs::equivalent(a, b, ec);
}

void save_places_check(const fs::path& program_dir, const fs::path& save_dir, const bool inserted[2])
{
    save_places_reset();
    char why[160];
    const bool shared = save_dir.empty() || same_folder(program_dir, save_dir);
    const bool program_ok = program_dir.empty() || plat_folder_writable(program_dir.c_str(), why, sizeof why);
    if (!program_ok) {
        std::fprintf(stderr, "vandrosel: the program's folder %s cannot be written (%s): settings.toml, keybinds.ini "
                             "and input.ini are not saved%s\n",
                     program_dir.string().c_str(), why, shared ? ", nor are the memory cards and save states" : "");
    }
    const bool save_ok = shared ? program_ok : plat_folder_writable(save_dir.c_str(), why, sizeof why);
    if (!save_ok && !shared)
        std::fprintf(stderr, "vandrosel: the folder for memory cards and save states %s cannot be written (%s): they "
                             "are not saved\n",
                     save_dir.string().c_str(), why);
    if (!save_ok) s_state_reason = shared ? "the program's folder cannot be written" : "the save folder cannot be written";

    int card_out = 0;   // the first slot asked for that is not inserted, from 1
    for (int slot = 0; slot < 2 && card_out == 0; slot++) {
        const PsxMemcardSlotState st = memcard_slot_state(slot);
        if (inserted != nullptr && inserted[slot] && st != MEMCARD_SLOT_PRESENT && st != MEMCARD_SLOT_READ_ONLY &&
            st != MEMCARD_SLOT_UNBOUND)
            card_out = slot + 1;   // its line is the card's own (memcard.cpp)
    }
    if (!save_ok && shared) std::snprintf(s_note, sizeof s_note, "Program folder not writable: nothing is saved");
    else if (!save_ok) std::snprintf(s_note, sizeof s_note, "Save folder not writable: cards and states lost");
    else if (!program_ok) std::snprintf(s_note, sizeof s_note, "Program folder not writable: settings not saved");
    else if (card_out != 0)
        std::snprintf(s_note, sizeof s_note, "Memory card %d not inserted: games cannot save", card_out);
    s_note_pending = s_note[0] != '\0';
}
