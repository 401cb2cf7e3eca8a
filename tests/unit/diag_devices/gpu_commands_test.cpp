// The GPU, renderer-setting and present commands on the software backend
// (no OpenGL pipeline), with a fake host video table where the host answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device_fakes.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "gpu/vram_png.h"
#include "platform/plat_fs.h"
#include "psx_debug_video.h"
#include "psx_diag.h"
#include "psx_host_frame.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
// Tells how many events a long reply holds without parsing it; the search moves on one character
// after a match.
size_t count_of(const std::string& s, const std::string& part)
{
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) n++;
    return n;
}

//---- a fake host video table ------------------------------------------------------------------
PsxHostVideoSettings g_settings;
// Counts calls that reached the host, which is how a test shows that a refused request changed
// nothing.
int g_applied;
// An event's sequence number is its index here; ring_get hides the older ones.
std::vector<PsxPresentRingView> g_ring;
int g_shot_accepts;
// Set by the test and not advanced by an accepted shot, so the reply's seq can be compared with a
// fixed number.
uint32_t g_shot_seq;
std::string g_shot_path;
PlatFolder* g_shot_folder;   // the folder the last accepted shot is to be written in

void video_current(PsxHostVideoSettings* out) { *out = g_settings; }
// Replaces the whole structure, so a command that changes one setting has to carry the others over
// from video_current.
int video_apply(const PsxHostVideoSettings* v)
{
    g_settings = *v;
    g_applied++;
    return 0;
}
// A host whose window is fitted to nothing: adaptive aspects are not its to keep.
int aspect(int32_t num, int32_t den, int adaptive)
{
    // A separate answer from the 0 of a bad ratio, so the command can tell the two errors apart.
    if (adaptive) return -1;
    // Compares num/den with 4/3 without dividing: 16:10 gives 48 >= 40 and passes, 4:5 gives 12 >=
    // 20 and fails.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && 3 * num >= 4 * den;
}
uint64_t ring_total(void) { return g_ring.size(); }
int ring_get(uint64_t seq, PsxPresentRingView* out)
{
    // Keeps the newest 4096. With 5000 events, seq 904 is the oldest one found (5000 - 904 =
    // 4096). The first test also keeps the unsigned subtraction from wrapping.
    if (seq >= g_ring.size() || g_ring.size() - seq > 4096) return 0;
    *out = g_ring[seq];
    return 1;
}
int shot_request(PlatFolder* folder, const char* name)
{
    // A refusal leaves the folder alone: it is neither stored nor closed here.
    if (!g_shot_accepts) return 0;
    // An accepted folder belongs to this fake until the next accepted shot or the end of the test,
    // so the earlier one is closed before its pointer is overwritten.
    plat_folder_close(g_shot_folder);
    g_shot_folder = folder;
    g_shot_path = name;
    return 1;
}
uint32_t shot_seq(void) { return g_shot_seq; }

// Filled by position, so the order must follow the structure's fields. The null entries are
// services this host does not offer; the display_timing error, for one, is the expected answer to
// such a gap.
const PsxDebugVideoServices k_video = {nullptr, nullptr,   video_current, video_apply, nullptr,
                                       nullptr, aspect,    nullptr,       nullptr,     ring_total,
                                       ring_get, shot_request, shot_seq,  nullptr};

class GpuCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_fakes_reset();
        // Gives the tests known settings to start from; the 720 is the internal resolution that
        // video_set must hand back when it is not asked to change it.
        g_settings = PsxHostVideoSettings{0, 0, 0, 720, 3, 0, 0, 1000};
        g_applied = 0;
        g_ring.clear();
        g_shot_accepts = 1;
        g_shot_seq = 0;
        debug_server_set_video_services(&k_video);
    }
    void TearDown() override
    {
        // The table is withdrawn first, so nothing can reach the fake host while its folder is
        // being closed.
        debug_server_set_video_services(nullptr);
        plat_folder_close(g_shot_folder);
        // The next test's first accepted shot closes whatever is stored here, so the closed folder
        // must not stay.
        g_shot_folder = nullptr;
    }
};

//---- GPU state and VRAM -------------------------------------------------------------------------
TEST_F(GpuCommands, Gp0RingStubAndState)
{
    // With no GP0 ring behind them, the dump and the stats still succeed, with capacity 0 and an
    // empty list. A request that leaves out the frame is an error, not a dump of some default
    // frame.
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"id\":2,\"cmd\":\"gpu_frame_dump\",\"frame\":9}",
         "{\"id\":2,\"ok\":true,\"frame\":9,\"count\":0,\"max_words\":12,\"entries\":[]}"},
        {"{\"id\":2,\"cmd\":\"gpu_frame_dump\"}", "{\"id\":2,\"ok\":false,\"error\":\"missing frame\"}"},
        {"{\"id\":2,\"cmd\":\"gpu_ring_stats\"}",
         "{\"id\":2,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,\"oldest_frame\":0,\"newest_frame\":0}"},
        {"{\"id\":2,\"cmd\":\"gpu_opcodes\"}", "{\"id\":2,\"ok\":true,\"opcodes\":{"},
        {"{\"id\":2,\"cmd\":\"gpu_state\"}", "\"backdrop\":{\"veto\":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
}

TEST_F(GpuCommands, Gp1TraceRecordsOnlyGp1Stores)
{
    // The trace rings outlive device_fakes_reset, so they are dropped here to reach the state
    // before they exist, where a dump is an error.
    gp1_trace_forget_for_tests();
    EXPECT_EQ(dev_run("{\"id\":1,\"cmd\":\"gp1_dump\"}"), "{\"id\":1,\"ok\":false,\"error\":\"gp1 trace not initialized\"}");
    gp1_trace_note(0x1F801814, 0x08000001);   // before the rings: nothing, no crash
    gp1_trace_rings();
    EXPECT_EQ(dev_run("{\"id\":1,\"cmd\":\"gp1_dump\"}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"capped\":false}");
    // The frame count is a global of the runtime; it is saved here and put back after the stores.
    const uint64_t frame0 = s_frame_count;
    for (uint32_t i = 0; i < 5; i++) {
        s_frame_count = frame0 + i;
        // The stores alternate between two mirrors of the GP1 port, 0x9F801814 for even i and
        // 0xBF801814 for odd i, and both must be recorded. The frame moves on with i, so seq i
        // belongs to frame0 + i.
        gp1_trace_note(0x1F801814 | (i & 1 ? 0xA0000000u : 0x80000000u), 0x03000000u + i);
        gp1_trace_note(0x1F801810, 0xE1000000u);   // GP0: not this ring's
    }
    s_frame_count = frame0;
    // "newest" turns the order round: of five records, count 2 gives seq 4 and then seq 3.
    std::string r = dev_run("{\"cmd\":\"gp1_dump\",\"newest\":1,\"count\":2}");
    EXPECT_TRUE(has(r, "\"total\":5,\"available\":5,\"entries\":[{\"seq\":4,\"val\":\"0x03000004\"")) << r;
    EXPECT_TRUE(has(r, "},{\"seq\":3,") && has(r, "\"emitted\":2,\"capped\":false}")) << r;
    // Frames frame0 + 1 to frame0 + 2 hold seq 1 and 2, listed oldest first because "newest" is
    // not given.
    r = dev_run("{\"cmd\":\"gp1_dump\",\"frame_lo\":" + std::to_string(frame0 + 1) +
                ",\"frame_hi\":" + std::to_string(frame0 + 2) + "}");
    EXPECT_TRUE(has(r, "[{\"seq\":1,") && has(r, "\"emitted\":2,\"capped\":false}")) << r;
    // A count far above the total gives the five records there are and is not reported as capped.
    r = dev_run("{\"cmd\":\"gp1_dump\",\"count\":600000}");
    EXPECT_TRUE(has(r, "\"emitted\":5,\"capped\":false}") && json_parses(r)) << r.substr(0, 200);
    // More records than the dump limit holds: one closed line within it that says it was capped.
    for (uint32_t i = 0; i < 20000; i++) gp1_trace_note(0x1F801814, 0x03000000u);
    r = dev_run("{\"cmd\":\"gp1_dump\",\"count\":600000}");
    EXPECT_LE(r.size(), DEBUG_SERVER_DUMP_BYTES);
    EXPECT_TRUE(has(r, ",\"capped\":true}") && json_parses(r)) << r.substr(r.size() - 80);
}

TEST_F(GpuCommands, TimelineWindowAndTruncation)
{
    // The timeline is not cleared by the fixture, so the empty reply can be checked only if
    // nothing in this process has noted an event yet.
    if (gpu_timeline_total() == 0) {
        EXPECT_EQ(dev_run("{\"id\":1,\"cmd\":\"gpu_timeline\"}"),
                  "{\"id\":1,\"ok\":true,\"total\":0,\"frames\":[0,0],\"events\":[],\"truncated\":false}");
    }
    EXPECT_EQ(dev_run("{\"id\":1,\"cmd\":\"gpu_timeline\",\"from\":5,\"to\":3}"),
              "{\"id\":1,\"ok\":false,\"error\":\"to < from\"}");
    const uint64_t frame0 = s_frame_count;
    s_frame_count = 1000;
    // More events in one frame than a reply returns, so the default window has to be cut.
    for (int i = 0; i < 5000; i++) gpu_timeline_note(1, i, 0);
    s_frame_count = 1003;
    gpu_timeline_note(6, 3, 7);
    s_frame_count = frame0;
    // With no range given, the window is the eight frames that end at the newest event's frame.
    std::string r = dev_run("{\"cmd\":\"gpu_timeline\"}");   // frames 996..1003
    EXPECT_TRUE(has(r, "\"truncated\":true}")) << r.substr(r.size() - 100);
    // Of the 5000 events noted, 4096 come back, and "truncated" tells the reader that the list is
    // not complete.
    EXPECT_EQ(count_of(r, "\"vblank\""), 4096u);
    // Starting at 1001 skips the crowded frame 1000, so the single present event of frame 1003 is
    // left, with its two arguments 3 and 7, and nothing is cut.
    r = dev_run("{\"cmd\":\"gpu_timeline\",\"from\":1001}");
    EXPECT_TRUE(has(r, ",1003,\"present\",3,7]],\"truncated\":false}")) << r;
}

TEST_F(GpuCommands, VramPeekClampsAndReadsZeroOutside)
{
    std::string r = dev_run("{\"cmd\":\"vram_peek\",\"w\":0,\"h\":500}");
    // A width of 0 is raised to 1 and a height of 500 is lowered to 128.
    EXPECT_TRUE(has(r, "\"w\":1,\"h\":128,\"hex\":\"")) << r.substr(0, 100);
    const size_t hex = r.find("\"hex\":\"") + 7;
    // One pixel is four hex digits, so 128 rows of one column make 512; the 2 takes off the
    // closing quote and brace.
    EXPECT_EQ(r.size() - hex - 2, 128u * 4);
    // The rectangle hangs over two edges. Row -1 gives 8 pixels, 32 digits, of zeros at the front.
    // In row 0, columns 1020 to 1023 exist and the four after them read as zeros at the end.
    r = dev_run("{\"cmd\":\"vram_peek\",\"x\":1020,\"y\":-1,\"w\":8,\"h\":2}");
    EXPECT_TRUE(has(r, "\"hex\":\"00000000000000000000000000000000")) << r;   // the row above VRAM
    EXPECT_TRUE(has(r, "00000000000000000\"}")) << r;                          // columns past 1023
}

TEST_F(GpuCommands, QuadsNclipAndGlProbesWithoutGl)
{
    // On the software backend the GL probes must answer with an error, while the quad, nclip and
    // coherence queries still succeed with whatever they have.
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"id\":3,\"cmd\":\"get_quads\"}", "{\"id\":3,\"ok\":true,\"count\":0,\"quads\":[]}"},
        {"{\"id\":3,\"cmd\":\"capture_quads\"}", "{\"id\":3,\"ok\":true}"},
        {"{\"id\":3,\"cmd\":\"nclip_stats\",\"reset\":1}", "\"funcs\":[],\"sites\":[]}"},
        {"{\"id\":3,\"cmd\":\"gl_fbo_peek\"}", "{\"id\":3,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}"},
        {"{\"id\":3,\"cmd\":\"gl_fbo_peek\",\"x\":1020,\"w\":8}", "\"error\":\"GL pipeline inactive or rect out of range\"}"},
        {"{\"id\":3,\"cmd\":\"gl_vram_diff\"}", "{\"id\":3,\"ok\":false,\"error\":\"GL pipeline inactive\"}"},
        {"{\"id\":3,\"cmd\":\"gl_coh_ring\",\"n\":0}", "{\"id\":3,\"ok\":true,\"total\":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
    // exact applies after the reply: the reply shows the state before it.
    const std::string before = dev_run("{\"cmd\":\"nclip_stats\",\"exact\":1}");
    const std::string after = dev_run("{\"cmd\":\"nclip_stats\",\"exact\":0}");
    // The first request turned exact on, and this second reply still shows 1 although its own
    // request asks for 0. The third reply shows the 0, which also leaves the setting off for later
    // tests.
    EXPECT_TRUE(has(after, "\"exact\":1,")) << before << "\n" << after;
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"nclip_stats\"}"), "\"exact\":0,"));
}

//---- renderer settings -------------------------------------------------------------------------
TEST_F(GpuCommands, VideoSetValidatesBeforeApplying)
{
    // "applied" is the running number of host calls, so the four refused requests must leave it at
    // 0. The last two build on each other: the supersample change keeps 720 lines, and the
    // resolution change keeps the 1500 set just before.
    const struct { const char* request; const char* expect; int applied; } cases[] = {
        {"{\"cmd\":\"video_set\"}", "\"error\":\"video_set needs internal_resolution and/or supersample\"}", 0},
        {"{\"cmd\":\"video_set\",\"internal_resolution\":0,\"supersample\":1500}",
         "\"error\":\"invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)\"}", 0},
        {"{\"cmd\":\"video_set\",\"internal_resolution\":0,\"supersample\":9}",   // resolution first
         "\"error\":\"invalid internal_resolution", 0},
        {"{\"cmd\":\"video_set\",\"supersample\":999}", "\"error\":\"invalid supersample (1000..4000 thousandths)\"}", 0},
        {"{\"cmd\":\"video_set\",\"supersample\":1500}", "\"internal_resolution\":720,\"supersample\":1500,", 1},
        {"{\"cmd\":\"video_set\",\"internal_resolution\":-2}", "\"internal_resolution\":-2,\"supersample\":1500,", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        EXPECT_EQ(g_applied, c.applied);
    }
    // Runs the line directly, because dev_run removes the line feeds this check is about.
    size_t len = 0;
    const char* raw = debug_server_run_line("{\"cmd\":\"video_set\",\"supersample\":1000}", &len);
    EXPECT_EQ(std::string(raw, len).substr(len - 3), "}\n\n");   // the reply line and an empty one
}

TEST_F(GpuCommands, RendererSettersKeepWhatIsNotGiven)
{
    // Gives the cases below a known start. They run in order on settings that persist: aniso 8
    // keeps mode 1, aniso 40 is lowered to 16, and the request with no values reads back that 16.
    dev_run("{\"cmd\":\"texture_lod\",\"mode\":1,\"aniso\":4}");
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"cmd\":\"texture_lod\",\"aniso\":8}", "\"mode\":1,\"aniso\":8}"},
        {"{\"cmd\":\"texture_lod\",\"aniso\":40}", "\"mode\":1,\"aniso\":16}"},
        {"{\"cmd\":\"texture_lod\"}", "\"mode\":1,\"aniso\":16}"},
        {"{\"cmd\":\"post_aa\",\"mode\":7}", "\"mode\":0,"},
        {"{\"cmd\":\"display_aspect\",\"num\":16,\"den\":10}", "\"num\":16,\"den\":10,\"adaptive\":0}"},
        {"{\"cmd\":\"display_aspect\",\"num\":4,\"den\":5}", "\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}"},
        {"{\"cmd\":\"display_aspect\",\"num\":21,\"den\":9,\"adaptive\":1}",
         "\"error\":\"this host has no adaptive display aspect (no window it fits the picture to)\"}"},
        {"{\"cmd\":\"dynres_check\",\"seq\":\"1,2,1\"}", "\"error\":\"runtime scale steps are not available\"}"},
        {"{\"cmd\":\"dynres_check\"}", "\"error\":\"need seq\"}"},
        {"{\"cmd\":\"dynres_force\"}", "\"error\":\"need scale (0 releases)\"}"},
        {"{\"cmd\":\"dynres_force\",\"scale\":2}", "\"error\":\"dynamic resolution is not on\"}"},
        {"{\"cmd\":\"hd_textures\",\"dump\":2}", "\"error\":\"replacements and dump must be 0 or 1\"}"},
        {"{\"cmd\":\"hd_textures\",\"dump\":1}", "\"error\":\"no texture pack is configured; enable the mod and click Play\"}"},
        {"{\"cmd\":\"hd_textures\"}", "\"active\":false,\"replacements\":false,\"dump\":false,"},
        {"{\"cmd\":\"frame_perf\"}", "\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL frames yet)\"}"},
        {"{\"cmd\":\"video_info\"}", "\"backend\":\"software\","},
        {"{\"cmd\":\"perf\",\"window_ms\":1000}", "{\"id\":0,\"ok\":true,"},
        {"{\"cmd\":\"display_timing\"}", "\"error\":\"this host has no display timing (no frame pacer)\"}"},
        {"{\"cmd\":\"vk_perf\"}", "\"vk_perf\":[]}"},
        {"{\"cmd\":\"gl_interp\"}", "\"source\":\"vblank\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
    // A strength of 0.5 is taken; the 3 that follows is out of range and must leave 0.500 in place
    // rather than be lowered to some limit.
    const std::string first = dev_run("{\"cmd\":\"bloom\",\"strength\":0.5}");
    const std::string second = dev_run("{\"cmd\":\"bloom\",\"strength\":3}");
    EXPECT_TRUE(has(first, "\"strength\":0.500,")) << first;
    EXPECT_TRUE(has(second, "\"strength\":0.500,") && has(second, "\"timed\":0,")) << second;
}

//---- present, display ring, render passes ------------------------------------------------------
struct InTempDir {
    std::filesystem::path dir, old;
    InTempDir()
    {
        // An array and not a pointer to the literal, since mkdtemp writes the chosen name over the
        // X characters.
        char tmpl[] = "/tmp/vandrosel_gpucmd_XXXXXX";
        dir = mkdtemp(tmpl);
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    ~InTempDir()
    {
        // Leaves the folder before it is deleted. The removal reports through ec, so a failure
        // does not throw out of the destructor.
        std::filesystem::current_path(old);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

TEST_F(GpuCommands, PresentShotAndRing)
{
    InTempDir tmp;   // the shot's folder is made here
    // An absolute path is refused before the host is asked for a shot.
    const std::string abs = "{\"cmd\":\"present_shot\",\"path\":\"/tmp/x.png\"}";
    EXPECT_TRUE(has(dev_run(abs), "\"error\":\"path refused")) << dev_run(abs);
    g_shot_seq = 4;
    EXPECT_EQ(dev_run("{\"id\":5,\"cmd\":\"present_shot\",\"path\":\"shots/a.png\"}"),
              "{\"id\":5,\"ok\":true,\"path\":\"shots/a.png\",\"staged\":true,\"seq\":4}");
    // The host gets the bare file name; the folder part was opened, and created, by the command
    // and is passed as the folder itself.
    EXPECT_EQ(g_shot_path, "a.png");
    EXPECT_TRUE(std::filesystem::is_directory("shots"));
    // Between the request and the present the folder is swapped for a link
    // to a folder outside: the presenter writes into the folder checked.
    const std::filesystem::path outside = tmp.dir / "outside";
    std::filesystem::create_directory(outside);
    // The open folder stays the same directory under its new name, so the write below must appear
    // in "checked" while the link's target stays empty.
    std::filesystem::rename("shots", "checked");
    std::filesystem::create_directory_symlink(outside, "shots");
    const unsigned char px[3] = {1, 2, 3};
    char err[512] = "";
    // Stops the test here if no folder was kept, since the write below needs one.
    ASSERT_NE(g_shot_folder, nullptr);
    EXPECT_TRUE(vram_png_write_rgb_stored_in(g_shot_folder, g_shot_path.c_str(), px, 1, 1, err, sizeof err)) << err;
    EXPECT_TRUE(std::filesystem::is_regular_file("checked/a.png"));
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    // A link met when the shot is asked for is refused as one.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"present_shot\",\"path\":\"shots/b.png\"}"), "not a link)\"}"));
    // The old name is still stored, which shows that the refused request did not reach the host.
    EXPECT_EQ(g_shot_path, "a.png");
    g_shot_accepts = 0;
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"present_shot\"}"),
                    "\"error\":\"present_shot unavailable (headless, or the Vulkan backend which has no present readback)\"}"));
    // With no table at all the shot gives the same kind of error as a host that declines, and the
    // present ring gives an error of its own.
    debug_server_set_video_services(nullptr);
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"present_shot\"}"), "present_shot unavailable"));
    EXPECT_EQ(dev_run("{\"cmd\":\"present_ring\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"this host keeps no present ring (it presents nothing)\"}");
    debug_server_set_video_services(&k_video);

    g_ring.resize(5000);
    // The index goes in the first field and is also the sequence number, so the reply shows 904
    // twice at the start of its first event.
    for (uint32_t i = 0; i < g_ring.size(); i++) g_ring[i] = {i, 320, 240, 320, 0, 1, 0, 0, 1, -1, 7, 9, 0};
    // More than the ring keeps is asked for: 4096 events come back, from 904 on, while the total
    // still says 5000.
    const std::string r = dev_run("{\"cmd\":\"present_ring\",\"n\":10000}");
    EXPECT_EQ(count_of(r, "\"native43\""), 4096u);
    EXPECT_TRUE(has(r, "\"total\":5000,\"events\":[[904,904,\"native43\",320,320,240,0,1,0,-1,0,7,9,0],")) << r.substr(0, 200);
    EXPECT_TRUE(json_parses(r));
    // An n of 0 is raised to 1 and gives the newest event.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"present_ring\",\"n\":0}"), "\"events\":[[4999,4999,"));
}

TEST_F(GpuCommands, DisplayRingLookupAndFiles)
{
    InTempDir tmp;
    // The slots are a global of the runtime, so they are emptied at both ends of the test. With no
    // pixel memory attached, a get must say that the ring is not started.
    for (DisplayRingSlot& s : s_disp_ring) s = DisplayRingSlot{};
    EXPECT_EQ(dev_run("{\"cmd\":\"display_ring_stats\"}"),
              "{\"id\":0,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}");
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"display_ring_get\",\"frame\":1,\"path\":\"a.png\"}"), "display ring not started"));
    // One full VRAM image of 1024 by 512 halfwords, 1 MiB, for each slot. The slots point into
    // this vector, so they have to be cleared before it goes out of scope.
    std::vector<uint16_t> store(1024u * 512u * DBG_DISPLAY_SLOTS, 0x7FFF);
    for (uint32_t i = 0; i < DBG_DISPLAY_SLOTS; i++) s_disp_ring[i].pixels = store.data() + i * 1024u * 512u;
    // Frame 134 belongs in slot 134 % 64 = 6. Frame 70 maps to the same slot, so its lookup below
    // fails only if the stored frame number is compared. The width of 700 is there to be cut to
    // 640 in the picture.
    s_disp_ring[134 % 64] = {134, 1, GpuDisplayInfo{0, 0, 700, 240, 240, 0, 0, 0, 0, 0}, s_disp_ring[6].pixels};
    s_disp_ring[5] = {69, 1, GpuDisplayInfo{0, 0, 320, 240, 240, 0, 0, 0, 0, 0}, s_disp_ring[5].pixels};
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"cmd\":\"display_ring_stats\"}", "\"valid\":2,\"oldest_frame\":69,\"newest_frame\":134}"},
        {"{\"cmd\":\"display_ring_get\",\"frame\":70,\"path\":\"a.png\"}", "\"error\":\"frame not in display ring\"}"},
        {"{\"cmd\":\"display_ring_get\",\"path\":\"a.png\"}", "\"error\":\"missing frame\"}"},
        {"{\"cmd\":\"display_ring_get\",\"frame\":134}", "\"error\":\"missing path\"}"},
        {"{\"cmd\":\"display_ring_get\",\"frame\":134,\"path\":\"../a.png\"}", "\"error\":\"path refused"},
        {"{\"cmd\":\"display_ring_get\",\"frame\":134,\"path\":\"d/a.png\"}",
         "\"frame\":134,\"path\":\"d/a.png\",\"width\":640,\"height\":240,\"depth24\":0}"},
        {"{\"cmd\":\"display_ring_aux\",\"frame\":134,\"path\":\"v.raw\"}", "\"path\":\"v.raw\",\"vram_words\":524288}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
    }
    // The raw file is the whole VRAM: 524288 halfwords of two bytes.
    EXPECT_EQ(std::filesystem::file_size("v.raw"), 1024u * 1024u);
    // Larger than the bare RGB pixels, which holds because the PNG stores them without
    // compression.
    EXPECT_GT(std::filesystem::file_size("d/a.png"), 640u * 240u * 3u);
    // A finished write leaves no temporary file in the working folder.
    for (const auto& e : std::filesystem::directory_iterator(".")) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
    for (DisplayRingSlot& s : s_disp_ring) s = DisplayRingSlot{};
}

TEST_F(GpuCommands, PresentedImageByFrameOrSequence)
{
    InTempDir tmp;
    std::vector<uint32_t> argb(320u * 240u, 0xFF2040C0u);
    ASSERT_EQ(present_image_ring_push_argb(77, argb.data(), 320, 240, 1), 1);
    uint32_t lo = 0, hi = 0;
    // Read after the push, so hi is the number this image was given; other tests in the process
    // may have pushed images before it.
    present_image_ring_sequence_span(&lo, &hi);
    std::string r = dev_run("{\"cmd\":\"present_image_ring_get\",\"sequence\":" + std::to_string(hi) +
                            ",\"path\":\"s.png\"}");
    EXPECT_TRUE(has(r, "\"frame\":77,\"sequence\":" + std::to_string(hi) + ",\"width\":")) << r;
    // A lookup by frame reports sequence -1, as no sequence was asked for. The height is 120
    // although 240 lines were pushed, because the ring keeps its images at that height.
    r = dev_run("{\"cmd\":\"present_image_ring_get\",\"frame\":77,\"path\":\"f.png\"}");
    EXPECT_TRUE(has(r, "\"frame\":77,\"sequence\":-1,\"width\":") && has(r, "\"height\":120}")) << r;
    EXPECT_TRUE(std::filesystem::exists("s.png") && std::filesystem::exists("f.png"));
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"present_image_ring_get\",\"frame\":77,\"path\":\"/tmp/f.png\"}"),
                    "\"error\":\"path refused"));
}

TEST_F(GpuCommands, RenderPassCommands)
{
    InTempDir tmp;   // the dump's folder is made here; a link here to a folder outside is refused
    std::filesystem::create_directory(tmp.dir / "outside");
    std::filesystem::create_directory_symlink(tmp.dir / "outside", "linkdir");
    // The order counts: the first request creates "passes", which the third then tries to go below
    // and is refused, since a single folder level is allowed. render_pass_refuse without "on"
    // means 1, so the next case switches it off again.
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"cmd\":\"render_pass_dump\",\"count\":2,\"path\":\"passes\"}", "{\"id\":0,\"ok\":true,\"count\":2}"},
        {"{\"cmd\":\"render_pass_dump\",\"count\":2,\"path\":\"linkdir\"}",
         "\"error\":\"path refused (a folder under the working directory, not a link)\"}"},
        {"{\"cmd\":\"render_pass_dump\",\"count\":2,\"path\":\"passes/deeper\"}", "\"error\":\"path refused"},
        {"{\"cmd\":\"render_pass_refuse\"}", "{\"id\":0,\"ok\":true,\"on\":1,\"status\":"},
        {"{\"cmd\":\"render_pass_refuse\",\"on\":0}", "\"on\":0,"},
        {"{\"cmd\":\"render_pass_dump\",\"count\":0}", "{\"id\":0,\"ok\":true,\"count\":0}"},
        {"{\"cmd\":\"render_pass_dump\",\"count\":2,\"path\":\"/etc\"}", "\"error\":\"path refused"},
        {"{\"cmd\":\"render_pass_stats\"}", "\"last_failure\":null,\"last_abort_detail\":\"\","},
        {"{\"cmd\":\"render_thread\"}", "{\"id\":0,\"ok\":true,"},
        {"{\"cmd\":\"frame_gen\"}", "{\"id\":0,\"ok\":true,"},
        {"{\"cmd\":\"present_image_ring_stats\"}", "\"capacity\":600,\"height\":120}"},
        {"{\"cmd\":\"present_image_ring_get\",\"path\":\"p.png\"}", "\"error\":\"need frame or sequence and path\"}"},
        {"{\"cmd\":\"present_image_ring_get\",\"sequence\":3,\"path\":\"p.png\"}",
         "\"error\":\"image not in presented-image ring\"}"},
        {"{\"cmd\":\"gl_present_ring\",\"n\":0}", "\"now_ms\":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
    EXPECT_TRUE(std::filesystem::is_directory("passes") && !std::filesystem::is_symlink("passes"));
    // The refused link must not have let anything be written into the folder it points to.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.dir / "outside"));
    // Asks for zero passes once more, so no dump is left pending when the folder is removed and
    // the next test starts.
    dev_run("{\"cmd\":\"render_pass_dump\",\"count\":0}");
}

}  // namespace
