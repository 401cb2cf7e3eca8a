// The recorder, BIOS and interrupt history, loading, profiling and mod
// commands on the runtime's recorders, with a few services of other
// subsystems answered by the fakes below (linked before the runtime's).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../diag/fakes/diag_fakes.h"
#include "core/guest_tty.h"
#include "devices/dma.h"
#include "diag/debug_server.h"
#include "disc/cdrom.h"
#include "mods/text_xlate.h"
#include "psx_bios_hle.h"
#include "psx_cpu.h"
#include "psx_debug_load.h"
#include "psx_diag.h"
#include "psx_mod_api.h"
#include "psx_interrupts.h"
#include "psx_launch_timing.h"
#include "psx_memory.h"
#include "psx_mods.h"

//---- fakes ---------------------------------------------------------------------------------------
static uint64_t s_dma_total;   // CD-ROM DMA log: entry s has lba s % 1000
uint64_t cd_dma_log_get_total(void) { return s_dma_total; }
// An entry is held if it lies below the total and among the newest 65536. With a total of 70000
// that means seqs 4464 to 69999. The first test has to come first, since the unsigned subtraction
// would wrap for a seq at or past the total. A seq not held gives lba -1 and zeros, and a null
// output is skipped.
void cd_dma_log_get_entry(uint64_t seq, int32_t* lba, uint32_t* address, uint32_t* length)
{
    const bool held = seq < s_dma_total && s_dma_total - seq <= 65536;
    if (lba) *lba = held ? static_cast<int32_t>(seq % 1000) : -1;
    if (address) *address = held ? 0x80100000u : 0;
    if (length) *length = held ? 2048 : 0;
}
int32_t cdrom_get_bursts(PsxCdromBurst* out, int32_t capacity)   // always as many as asked for
{
    // Identical bursts make the reply easy to predict: frames 10 to 12 are 3 frames counting both
    // ends, and 1000 to 1050 ms make 50 ms. Filling whatever capacity is passed exposes the
    // command's own limit.
    for (int32_t i = 0; i < capacity; i++) out[i] = {10, 12, 1000, 1050, 30, 8, 1};
    return capacity;
}
uint32_t cdrom_get_burst_total(void) { return 500; }
static int s_timing_resets;
uint64_t cdrom_timing_reset(void)
{
    s_timing_resets++;
    return 0;
}

static std::string s_mod_args, s_mod_reply, s_xlate_sub;
// Knows one command. Another name returns -1 before the arguments are stored, so s_mod_args holds
// what the last successful "echo" received. The return value 7 is what the reply must show as
// "result".
int psx_mod_run_command(const char* name, const char* args, char* reply, int32_t cap)
{
    if (std::strcmp(name, "echo") != 0) return -1;
    s_mod_args = args;
    std::snprintf(reply, static_cast<size_t>(cap), "%s", s_mod_reply.c_str());
    return 7;
}
static size_t s_status_need;
static int s_status_tries;
// Refuses with 0 until the buffer has at least s_status_need bytes, and counts the attempts. A
// test sets the size needed and can then see how often the command came back with a larger buffer.
int psx_resident_status_json(char* buf, uint32_t size)
{
    s_status_tries++;
    if (size < s_status_need) return 0;
    std::snprintf(buf, size, "[{\"pack\":\"p\"}]");
    return 1;
}
int psx_resident_events_json(char* buf, uint32_t size, uint64_t, uint64_t, uint32_t)
{
    // snprintf returns the length the text would have had, so a result below the size means it
    // fit, terminator included. The fake reports success only then.
    return std::snprintf(buf, size, "{\"total\":0,\"events\":[]}") < static_cast<int>(size) ? 1 : 0;
}
int32_t text_xlate_debug_json(const char* command, char* buffer, int32_t size)
{
    s_xlate_sub = command;
    return std::snprintf(buffer, static_cast<size_t>(size), "{\"sub\":\"%s\"}", command);
}

namespace {

bool has(const std::string& r, const std::string& part) { return r.find(part) != std::string::npos; }
int count_of(const std::string& r, const std::string& part)
{
    int n = 0;
    for (size_t at = r.find(part); at != std::string::npos; at = r.find(part, at + 1)) n++;
    return n;
}
uint32_t s_parity_word;
// The value read for a watched word. Nothing in these tests changes s_parity_word, so it reads 0
// each time, and runs of records are broken by other fields rather than by memory.
uint32_t parity_reader(CPUState*, uint32_t) { return s_parity_word; }

class History : public ::testing::Test {
protected:
    char old_cwd[PATH_MAX] = {};
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and
    // cannot be a pointer to a literal. Since it is a member, each test starts from a fresh
    // template and gets its own directory.
    char dir[64] = "/tmp/vandrosel_hist_cmd_XXXXXX";
    void SetUp() override
    {
        diag_fakes_reset();
        ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_NE(::mkdtemp(dir), nullptr);
        // Commands that write files take names relative to the working directory, so each test
        // moves into its temporary one. The old directory is stored first, as TearDown has to
        // return to it.
        ASSERT_EQ(::chdir(dir), 0);
        // With no services installed the loading commands must refuse. Resetting this here keeps a
        // table left by an earlier test from answering for them.
        debug_server_set_load_services(nullptr);
    }
    void TearDown() override
    {
        // The test has to leave the directory before removing it. If the way back fails, the
        // assertion returns at once and the removal is not attempted.
        ASSERT_EQ(::chdir(old_cwd), 0);
        ASSERT_EQ(std::system((std::string("rm -rf '") + dir + "'").c_str()), 0);
    }
};

//---- recorders -----------------------------------------------------------------------------------
TEST_F(History, ParityAndDeviceTraces)
{
    diag_run("{\"cmd\":\"parity_ctl\",\"reset\":1,\"arm\":0}");
    // The arm value 2 is neither on nor off, so it changes nothing and the reply shows the state
    // set just before.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"parity_ctl\",\"arm\":2}"), "\"armed\":0,\"frozen\":0,\"total\":0}"));
    parity_trace_record(0, 1, 2, 3, 4, parity_reader, nullptr);   // disarmed: nothing
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"parity_ctl\",\"reset\":1,\"arm\":1}"), "\"armed\":1,\"frozen\":0,\"total\":0}"));
    const uint32_t watch[1] = {0x1000};
    parity_trace_config(0, 0, 0, 0, watch, 1);
    // Three records of the same kind whose watched word reads the same; the second argument alone
    // differs. With "transitions" they count as one run, listed under its newest record, seq 2,
    // with reps 3. Without it the three are listed singly.
    for (int i = 0; i < 3; i++) parity_trace_record(0, 0x100 + i, 0, 0, 0, parity_reader, nullptr);
    std::string r = diag_run("{\"cmd\":\"parity_dump\",\"transitions\":1}");
    EXPECT_TRUE(has(r, "\"count\":3,\"entries\":[{\"seq\":2,") && has(r, "\"reps\":3,\"kind\":") && has(r, "\"emitted\":1}"))
        << r;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"parity_dump\"}"), "\"emitted\":3}"));
    diag_run("{\"cmd\":\"parity_ctl\",\"reset\":1,\"arm\":1}");
    parity_trace_record(0, 1, 0, 0, 0, parity_reader, nullptr);
    // A different kind between two of kind 0 splits them. A run joins neighbours only, so the
    // first and third records are not merged and three entries with reps 1 come back.
    parity_trace_record(3, 2, 0, 0, 0, parity_reader, nullptr);
    parity_trace_record(0, 3, 0, 0, 0, parity_reader, nullptr);
    r = diag_run("{\"cmd\":\"parity_dump\",\"transitions\":1}");
    EXPECT_TRUE(has(r, "\"emitted\":3}")) << r;
    EXPECT_EQ(count_of(r, "\"reps\":1,"), 3);
    diag_run("{\"cmd\":\"parity_ctl\",\"reset\":1,\"arm\":0}");

    diag_run("{\"cmd\":\"devtrace_ctl\",\"reset\":1,\"arm\":1}");
    device_trace_note(0, 11);
    device_trace_note(2, 22);
    device_trace_note(0, 33);
    // Each row narrows the same three notes in a different way. The "below cycle 0" row is empty
    // because cyc_hi is an exclusive upper bound, so not even a note taken at cycle 0 would pass
    // it.
    const struct {
        const char* why;
        const char* req;
        int emitted;
    } cases[] = {
        {"all", "{\"cmd\":\"devtrace_dump\"}", 3},
        {"source 0", "{\"cmd\":\"devtrace_dump\",\"src\":0}", 2},
        {"below cycle 0", "{\"cmd\":\"devtrace_dump\",\"cyc_hi\":0}", 0},
        {"newest one", "{\"cmd\":\"devtrace_dump\",\"count\":1}", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        r = diag_run(c.req);
        EXPECT_TRUE(has(r, "\"emitted\":" + std::to_string(c.emitted) + "}")) << r;
    }
    // The arm value 7 is ignored as well: the trace stays armed and keeps its three notes. The
    // line after it disarms the recorder, which outlives this test.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"devtrace_ctl\",\"arm\":7}"), "\"armed\":1,\"total\":3}"));
    diag_run("{\"cmd\":\"devtrace_ctl\",\"reset\":1,\"arm\":0}");
}

// Dumps the event ring to a file, checks which paths are refused, and reads the tail in the reply
// itself. The file gets the whole ring, while the tail is limited to 4000 events.
TEST_F(History, EventRingFilesAndTail)
{
    event_ring_clear();
    for (int i = 0; i < 5000; i++) event_ring_record(PSX_EV_ENQ, i & 0xFF);
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"event_ring_dump\"}"),
              "{\"id\":1,\"ok\":true,\"file\":\"event_ring.json\",\"entries\":5000}\n\n");
    // The reply gives just the file name and a count, so the file is opened to confirm that it
    // holds 5000 records and ends with the closing bracket. A write cut short would fail one of
    // the two.
    std::ifstream f("event_ring.json");
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(count_of(text.str(), "{\"seq\":"), 5000);
    EXPECT_EQ(text.str().substr(text.str().size() - 2), "]\n");
    // This absolute path points into the current directory, so it is refused for its form and not
    // for where it leads. The relative path with ".." is the other refused form.
    const std::string outside = std::string(dir) + "/ev.json";
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"event_ring_dump\",\"path\":\"" + outside + "\"}"), "path refused"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"event_ring_dump\",\"path\":\"../ev.json\"}"), "path refused"));
    struct stat st;
    // lstat fails only if nothing exists under that name, not even a dangling link, so this
    // confirms that the refused dump left no file behind.
    EXPECT_NE(::lstat(outside.c_str(), &st), 0);

    // n is held between 1 and 4000: 0 still returns the newest event, and 10000 returns 4000
    // although the ring holds 5000.
    EXPECT_EQ(count_of(diag_run("{\"cmd\":\"event_ring_tail\",\"n\":0}"), "{\"seq\":"), 1);
    EXPECT_EQ(count_of(diag_run("{\"cmd\":\"event_ring_tail\",\"n\":10000}"), "{\"seq\":"), 4000);
    EXPECT_EQ(diag_run("{\"id\":2,\"cmd\":\"event_ring_clear\"}"), "{\"id\":2,\"ok\":true,\"cleared\":true}\n\n");
}

// Asks these commands for their state before anything has been sampled. The replies have to stay
// well formed with empty lists and zero sums. Where only the head of a reply is compared, the
// values behind it are left open.
TEST_F(History, StarvationProfileAndStatistics)
{
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"starv_ring\"}"), "{\"id\":1,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n");
    // Without "key" or "path" the reply stops after the common fields and has no "rows". A key
    // adds a ranked table, and a path adds the sums for the file written. Paths follow the same
    // rule as for the event ring: relative names work and absolute ones are refused.
    const std::string common = diag_run("{\"id\":2,\"cmd\":\"gcp_ring\"}");
    EXPECT_TRUE(has(common, "{\"id\":2,\"ok\":true,\"period\":") && has(common, "\"newest_cycle\":0}\n")) << common;
    EXPECT_FALSE(has(common, "\"rows\""));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"gcp_ring\",\"key\":\"fn\"}"),
                    ",\"key\":\"fn\",\"rows\":0,\"weight\":0,\"drops\":0,\"top\":[]}\n"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"gcp_ring\",\"path\":\"gcp.csv\"}"), "\"rows\":0,\"weight\":0}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"gcp_ring\",\"path\":\"/tmp/gcp.csv\"}"), "path refused"));
    const std::string vsq = diag_run("{\"id\":3,\"cmd\":\"vsync_query_hle\"}");
    EXPECT_TRUE(has(vsq, "{\"id\":3,\"ok\":true,\"enabled\":")) << vsq;
    EXPECT_TRUE(has(diag_run("{\"id\":4,\"cmd\":\"data_shards\"}"), "{\"id\":4,\"ok\":true,\"enabled\":0,"));
    EXPECT_EQ(diag_run("{\"id\":5,\"cmd\":\"batch_sites\"}"), "{\"id\":5,\"ok\":true,\"tex\":[],\"flat\":[]}\n");
}

//---- BIOS and interrupt histories ----------------------------------------------------------------
TEST_F(History, BiosCallsAndEmulationRing)
{
    // Calls recorded earlier in the same process stay in the history, so the exact totals below
    // hold only if nothing came before. The count is therefore taken first and the strict checks
    // depend on it.
    const uint64_t before = psx_bioscall_seq_get();
    psx_bioscall_record(0xB0, 61, 0x1000, 1, 2, 3, 4, 0x80010000);
    // The same index in another table. The filtered requests below must leave this call out, which
    // shows that the table is compared and not the index alone.
    psx_bioscall_record(0xA0, 61, 0x1000, 0, 0, 0, 0, 0);
    if (before == 0) {
        const std::string r = diag_run("{\"cmd\":\"bioscall_dump\",\"tail\":5}");
        EXPECT_TRUE(has(r, "\"total\":2,\"tail\":2,\"entries\":[")) << r;
        EXPECT_EQ(count_of(r, "{\"seq\":"), 2);
    }
    // The table may be given as hex text or as a plain number, and 176 is 0xB0, so both rounds
    // have to give the same answers.
    for (const char* table : {"\"0xB0\"", "176"}) {
        SCOPED_TRACE(table);
        const std::string counts = diag_run(std::string("{\"cmd\":\"bioscall_dump\",\"table\":") + table + ",\"index\":61}");
        EXPECT_TRUE(has(counts, "{\"table\":\"0x000000B0\",\"index\":61,\"count\":")) << counts;
        EXPECT_FALSE(has(counts, "0x000000A0"));
        const std::string tail =
            diag_run(std::string("{\"cmd\":\"bioscall_dump\",\"tail\":2,\"table\":") + table + ",\"index\":61}");
        EXPECT_EQ(count_of(tail, "{\"seq\":"), 1) << tail;
    }

    CPUState cpu{};
    cpu.read32 = psx_read_word;
    psx_bios_hle_reset();
    // More calls than the ring's 16384 places, so the oldest are overwritten. The function number
    // runs through i % 97, except that every 64th call uses 99, which the remainder cannot
    // produce.
    for (uint32_t i = 0; i < 20000; i++) hle_record(0xA0, i & 0x3F ? (i % 97) : 99, &cpu, i, PSX_HLE_EMULATED);
    const uint64_t total = psx_hle_ring_seq();
    // At least one record beyond the ring's size is needed: it keeps total - 16384 from wrapping,
    // and it makes "since" 0 name a record already lost, so that the move up to the oldest one
    // held can be seen.
    ASSERT_GE(total, 16385u);
    const std::string from0 = diag_run("{\"cmd\":\"hle_dump\",\"tail\":1,\"since\":0}");
    EXPECT_TRUE(has(from0, "\"start\":" + std::to_string(total - 16384) + ",")) << from0.substr(0, 200);
    // A "since" past the newest record gives an empty list that is not marked as truncated. The
    // route filter below behaves the same way when no record passes it.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"hle_dump\",\"tail\":1,\"since\":" + std::to_string(total + 5) + "}"),
                    "\"entries\":[],\"truncated\":0}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"hle_dump\",\"tail\":3,\"route\":0}"), "\"entries\":[],\"truncated\":0}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"hle_dump\"}"), "\"backend\":\""));
    psx_bios_hle_reset();
}

TEST_F(History, TtyImageAndInterrupts)
{
    psx_guest_tty_reset();
    for (const char c : std::string("Hi\n")) psx_guest_tty_putchar(static_cast<uint8_t>(c));
    // Here a tail of 0 really means no bytes, with the total still reported. Leaving it out gives
    // all three, as hex: H is 48, i is 69 and the newline 0a, so control characters cannot break
    // the JSON.
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"guest_tty_dump\",\"tail\":0}"),
              "{\"id\":1,\"ok\":true,\"total\":3,\"tail\":0,\"hex\":\"\"}\n\n");
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"guest_tty_dump\"}"), "{\"id\":1,\"ok\":true,\"total\":3,\"tail\":3,\"hex\":\"48690a\"}\n\n");
    psx_guest_tty_reset();
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"bios_info\"}"), "\"match\":"));
    EXPECT_TRUE(has(diag_run("{\"id\":2,\"cmd\":\"a0_history\"}"), "{\"id\":2,\"ok\":true,\"count\":"));
    EXPECT_TRUE(has(diag_run("{\"id\":3,\"cmd\":\"c0_history\"}"), "{\"id\":3,\"ok\":true,\"count\":"));

    // 20 contexts: frames 0..19; only the 10 newest are looked at.
    const uint64_t saved_seq = g_irqctx_seq;
    for (uint64_t s = 0; s < 20; s++) g_irqctx_ring[s] = PsxIrqCtxRecord{}, g_irqctx_ring[s].seq = s,
                                       g_irqctx_ring[s].frame = static_cast<uint32_t>(s);
    g_irqctx_seq = 20;
    // "count" limits the walk before the frame filter is applied. The newest 10 are frames 10 to
    // 19, so frame_hi 5 leaves nothing although frames 0 to 5 are in the ring. frame_lo 15 leaves
    // 15 to 19, five entries.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"irqctx_ring\",\"count\":10,\"frame_hi\":5}"), "\"entries\":[],\"emitted\":0}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"irqctx_ring\",\"count\":10,\"frame_lo\":15}"), "\"emitted\":5}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"irqctx_ring\"}"), "\"total\":20,\"entries\":[{\"seq\":0,"));
    const std::string stats = diag_run("{\"cmd\":\"irq_exc_stats\"}");
    EXPECT_TRUE(has(stats, "\"deliveries\":20,") && has(stats, "\"src\":{\"vblank\":{\"n\":") &&
                has(stats, ",\"sw\":{\"n\":"))
        << stats;
    EXPECT_EQ(count_of(stats, "\"cyc\":"), 12);
    g_irqctx_seq = saved_seq;
}

//---- loading -------------------------------------------------------------------------------------
int32_t s_turbo = 1;
int32_t fake_turbo(int32_t set, uint64_t* frames)
{
    // Only 0 and 1 change the setting. Other values make the call a plain read, so n = 2 in the
    // test still reports the state as enabled.
    if (set == 0 || set == 1) s_turbo = set;
    *frames = 42;
    return s_turbo;
}
uint64_t fake_transition_total(void) { return 600; }
int fake_transition_get(uint64_t seq, PsxLoadTransitionView* out)
{
    // 600 transitions of which the newest 512 are held, so seqs 88 to 599 succeed. The range test
    // comes first because the unsigned subtraction would wrap for a larger seq.
    if (seq >= 600 || 600 - seq > 512) return 0;
    *out = {static_cast<uint32_t>(seq), 0, 0, 1, 0, 0};
    return 1;
}

// Runs the loading commands first without host services and then with the fakes, and goes on to
// the CD-ROM rate, burst, timing and read-log commands. The services and the DMA total are set
// back on the way, as both outlive the test.
TEST_F(History, LoadingAndCdTiming)
{
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"turbo_loads\"}"), "{\"id\":1,\"ok\":false,\"error\":\"this host has no turbo loads (no host frame loop)\"}\n");
    EXPECT_EQ(diag_run("{\"id\":2,\"cmd\":\"load_transitions\"}"),
              "{\"id\":2,\"ok\":false,\"error\":\"this host keeps no load-transition ring (no host frame loop)\"}\n");
    // The table is static, so its address stays valid for as long as the server may use it. Its
    // second member is null on purpose: turbo_audio_sink must notice the gap and refuse, while the
    // other commands work.
    static const PsxDebugLoadServices services = {fake_turbo, nullptr, fake_transition_total, fake_transition_get};
    debug_server_set_load_services(&services);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"turbo_loads\",\"n\":2}"), "\"enabled\":1,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"turbo_loads\",\"n\":0}"), "\"enabled\":0,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"turbo_loads\"}"), "\"turbo_frames\":42}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"turbo_audio_sink\"}"), "this host has no turbo audio sink"));
    const std::string edges = diag_run("{\"cmd\":\"load_transitions\",\"count\":512}");
    EXPECT_EQ(count_of(edges, "{\"seq\":"), 512);
    EXPECT_TRUE(has(edges, "[\n{\"seq\":88,") && has(edges, ",{\"seq\":599,")) << edges.substr(0, 120);
    debug_server_set_load_services(nullptr);

    // A rate above 4096 is lowered to 4096. The requests with 0 and -3 change nothing, so both
    // later readings still see that value. The rate is then set to 8, as it too would outlast the
    // test.
    diag_run("{\"cmd\":\"cdrom_instant_rate\",\"n\":10000}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"cdrom_instant_rate\",\"n\":0}"), "\"instant_max_per_frame\":4096}"));
    diag_run("{\"cmd\":\"cdrom_instant_rate\",\"n\":-3}");
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    cdrom_set_instant_rate(8);
    const std::string bursts = diag_run("{\"cmd\":\"cdrom_bursts\",\"count\":500}");
    // The request asks for 500 and the fake would supply them, so the 128 listed are the command's
    // own limit.
    EXPECT_EQ(count_of(bursts, "{\"start_frame\":"), 128);
    EXPECT_TRUE(has(bursts, "{\"start_frame\":10,\"end_frame\":12,\"frames\":3,\"ms\":50,\"sectors\":30,\"rate\":8,\"divisor\":1}"));
    s_timing_resets = 0;
    // Just the value 1 resets the timing. With 2 the command must leave the statistics alone,
    // which the counter in the fake shows.
    diag_run("{\"cmd\":\"cdrom_timing\",\"reset\":2}");
    EXPECT_EQ(s_timing_resets, 0);
    EXPECT_TRUE(has(diag_run("{\"id\":3,\"cmd\":\"cdrom_timing\",\"reset\":1}"), "{\"id\":3,\"ok\":true,\""));
    EXPECT_EQ(s_timing_resets, 1);
    EXPECT_TRUE(has(diag_run("{\"id\":4,\"cmd\":\"warm_cd_route\"}"), "{\"id\":4,\"ok\":true,\""));
    EXPECT_EQ(diag_run("{\"id\":5,\"cmd\":\"cd_overwrite\"}"),
              "{\"id\":5,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
              "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n\n");

    // Entry s has lba s % 1000, so the newest 256 of 70000 entries cover lbas 744 to 999. The
    // window 800 to 899 lies inside and matches 100 of them. "count" is the number of entries
    // walked, not listed, and so stays at 256 when the window or max_entries leaves fewer.
    s_dma_total = 70000;
    const struct {
        const char* why;
        const char* req;
        const char* head;
        int listed;
    } cases[] = {
        {"tail 10 walks 10", "{\"cmd\":\"cd_read_log\",\"tail\":10}", "\"total\":70000,\"count\":10,", 10},
        {"empty lba window", "{\"cmd\":\"cd_read_log\",\"lba_lo\":100,\"lba_hi\":50}", "\"count\":256,", 0},
        {"window inside the walk", "{\"cmd\":\"cd_read_log\",\"lba_lo\":800,\"lba_hi\":899}", "\"count\":256,", 100},
        {"at most max_entries", "{\"cmd\":\"cd_read_log\",\"max_entries\":3}", "\"count\":256,", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string r = diag_run(c.req);
        EXPECT_TRUE(has(r, c.head)) << r.substr(0, 120);
        EXPECT_EQ(count_of(r, "{\"lba\":"), c.listed);
    }
    s_dma_total = 0;
}

//---- profiling and mods --------------------------------------------------------------------------
TEST_F(History, ProfilingRings)
{
    for (int i = 0; i < 3; i++) host_frame_stamp(100 + i, i, 0);
    // n = 0 is raised to one stamp. The list is flat, with no brackets around a stamp, so its
    // numbers are counted by their commas: six numbers have five. The "stride" of 6 in the next
    // reply tells a client where each stamp begins.
    const std::string one = diag_run("{\"cmd\":\"frame_wall_ring\",\"n\":0}");
    const size_t list = one.find("\"f\":[");
    ASSERT_NE(list, std::string::npos);
    EXPECT_EQ(count_of(one.substr(list, one.find(']', list) - list), ","), 5) << one;   // one stamp: six numbers
    const std::string all = diag_run("{\"cmd\":\"frame_wall_ring\",\"from\":0}");
    EXPECT_TRUE(has(all, "\"oldest\":0,\"from\":0,") && has(all, "\"stride\":6,\"f\":[")) << all;
    // Spans may have been recorded earlier in the same process, so the empty reply is checked only
    // when the total says there are none.
    if (host_span_total() == 0) {
        const std::string spans = diag_run("{\"cmd\":\"host_span_ring\"}");
        EXPECT_TRUE(has(spans, "\"total\":0,\"oldest\":0,") && has(spans, "\"events\":[]}")) << spans;
    }
    EXPECT_TRUE(has(diag_run("{\"id\":1,\"cmd\":\"host_profile\",\"top\":1000}"),
                    "{\"id\":1,\"ok\":true,\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,\"unbinned\":0,"
                    "\"top\":[],\"modules\":[]}"));
    {
        // The inner block ends both scopes before the timings are read. The quotes in the package
        // name are there to check the escaping in the reply, and with two timings recorded a count
        // of 0, raised to 1, has something to leave out.
        VandroselV4::HostLaunchTimingScope a(1, "pack \"q\"");
        VandroselV4::HostLaunchTimingScope b(2);
    }
    const std::string lt = diag_run("{\"cmd\":\"host_launch_timings\",\"count\":0}");
    EXPECT_EQ(count_of(lt, "{\"seq\":"), 1) << lt;
    const std::string named = diag_run("{\"cmd\":\"host_launch_timings\"}");
    EXPECT_TRUE(has(named, "\"package\":\"pack \\\"q\\\"\"")) << named;
    const std::string lat = diag_run("{\"cmd\":\"latency\"}");
    EXPECT_TRUE(has(lat, "\"summary\":{") && count_of(lat, "\"frames\":") == 1) << lat;   // the summary's own count
    EXPECT_EQ(count_of(diag_run("{\"cmd\":\"latency\",\"raw\":1}"), "\"frames\":"), 2);
}

// Checks how these commands pass text between the client and the fakes: arguments going in,
// replies coming back escaped or embedded as JSON, and a buffer that grows until the text fits.
TEST_F(History, ModTranslationAndNetplay)
{
    const struct {
        const char* why;
        const char* req;
        const char* reply;
        const char* want;
    } cases[] = {
        {"no name", "{\"id\":1,\"cmd\":\"mod_cmd\"}", "", "{\"id\":1,\"ok\":false,\"error\":\"name required\"}\n"},
        {"no such command", "{\"id\":2,\"cmd\":\"mod_cmd\",\"name\":\"x\"}", "",
         "{\"id\":2,\"ok\":false,\"error\":\"unknown mod command\"}\n"},
        {"two lines, a quote and a tab", "{\"id\":3,\"cmd\":\"mod_cmd\",\"name\":\"echo\",\"args\":12}",
         "a\"b\nc\td", "{\"id\":3,\"ok\":true,\"result\":7,\"reply\":\"a\\\"b\\ncd\"}\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The reply is set before each request because the fake copies it during the call. In the
        // last row the quote and the newline come back escaped, so the reply stays on one line,
        // and the tab is dropped.
        s_mod_reply = c.reply;
        EXPECT_EQ(diag_run(c.req), c.want);
    }
    // The request passed args as the number 12, and the mod received it as hex text. The two
    // refused requests did not reach the point where the fake stores its arguments, so this is
    // from the "echo" row.
    EXPECT_EQ(s_mod_args, "0xC");
    EXPECT_EQ(diag_run("{\"id\":4,\"cmd\":\"mod_counters\"}"),
              "{\"id\":4,\"ok\":true,\"frame\":" + std::to_string(s_frame_count) + ",\"counters\":[],\"overflow\":0}\n");

    // At 20 KB the first two buffers are too small and the third fits, hence three tries. The 64
    // MB set afterwards is beyond what the command will allocate, so it has to give up with an
    // error instead of growing on.
    s_status_need = 20 * 1024;
    s_status_tries = 0;
    EXPECT_EQ(diag_run("{\"id\":5,\"cmd\":\"resident_status\"}"), "{\"id\":5,\"ok\":true,\"packs\":[{\"pack\":\"p\"}]}\n");
    EXPECT_EQ(s_status_tries, 3);
    s_status_need = size_t{64} << 20;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"resident_status\"}"), "resident status too large"));
    // A count of 0 is refused here, where several of the ring commands raise it to 1.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"resident_events\",\"count\":0}"), "\"error\":\"count must be positive\""));
    // The fake returns a complete object, and its members appear directly after "id" and "ok", so
    // the two are joined into one object. The xlate command nests its object under a key instead,
    // and asks for "stats" when no "sub" is given.
    EXPECT_EQ(diag_run("{\"id\":6,\"cmd\":\"resident_events\"}"), "{\"id\":6,\"ok\":true,\"total\":0,\"events\":[]}\n");
    EXPECT_EQ(diag_run("{\"id\":7,\"cmd\":\"xlate\"}"), "{\"id\":7,\"ok\":true,\"xlate\":{\"sub\":\"stats\"}}\n");
    diag_run("{\"cmd\":\"xlate\",\"sub\":\"tables\"}");
    EXPECT_EQ(s_xlate_sub, "tables");
    const std::string np = diag_run("{\"id\":8,\"cmd\":\"netplay_status\"}");
    EXPECT_TRUE(has(np, "{\"id\":8,\"ok\":true,\"active\":0,\"host\":0,") && has(np, "\"architecture\":\"off\"")) << np;
}

}  // namespace
