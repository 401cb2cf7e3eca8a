// The image capture commands on fake renderer back ends, a fake native-wide
// surface and a fake OSD image, in a private working directory; every file
// written is decoded again (stb_image).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "diag/debug_server.h"
#include "diag_test_util.h"
#include "fakes/diag_fakes.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

//---- the fakes -----------------------------------------------------------------------------------
struct CaptureFakes {
    // The defaults describe a software back end at scale 1 without a wide compositor, so a test
    // changes just the fields its case is about.
    int32_t backend = GR_KIND_SOFTWARE, scale = 1, wide = 0, nw_extra = 0;
    // These two switches make the first and second source of a hires shot fail on their own, which
    // lets a test walk down the fallbacks one by one.
    bool gl_readback = false, hires_scanout = true;
    int32_t surface_w = 0, surface_h = 0;   // the native-wide surface; 0 = none
    std::vector<uint32_t> osd;
    int osd_w = 0, osd_h = 0;
};
// The fakes below are free functions with no object to ask, so their answers come from this one
// global. It outlives a test, and SetUp has to put it back.
static CaptureFakes s_cap;

// A display pixel's colour as the scan-outs give it: x and y in the low bytes.
static uint32_t pattern(int32_t x, int32_t y) { return 0x00400000u | (static_cast<uint32_t>(y) & 0xFF) << 8 | (x & 0xFF); }

int32_t gr_backend(void) { return s_cap.backend; }
int32_t gr_scale(void) { return s_cap.scale; }
int32_t gr_wide_supported(void) { return s_cap.wide; }
int32_t ws_nw_extra(void) { return s_cap.nw_extra; }
// The stride is in bytes while out counts 32-bit pixels, hence the division by 4. The display
// origin is ignored, so a picture starts at pattern(0, 0) wherever the display lies.
int32_t gr_render_display(uint32_t* out, int32_t stride, int32_t, int32_t, int32_t w, int32_t h)
{
    // With 640 columns the stride is 2560, so pixel (5, 7) goes to index 7 * 640 + 5 = 4485 and
    // holds 0x00400705.
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) out[y * (stride / 4) + x] = pattern(x, y);
    return w * h;
}
// w and h arrive in unscaled display pixels and are multiplied here: 320x240 at scale 4 fills
// 1280x960. The stride is passed on as it is, so it must already cover a scaled row.
int32_t gr_render_display_hires(uint32_t* out, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Zero pixels is the short count that sends the hires command on to the 1x scan-out.
    if (!s_cap.hires_scanout) return 0;
    return gr_render_display(out, stride, x, y, w * s_cap.scale, h * s_cap.scale);
}
int32_t gl_renderer_read_display_hires(int32_t, int32_t, int32_t w, int32_t h, uint32_t* out, int32_t capacity,
                                       int32_t* ow, int32_t* oh)
{
    // The capacity counts pixels, not bytes: 320x240 at scale 4 needs 1228800. A refusal returns
    // before out, ow or oh is touched.
    if (!s_cap.gl_readback || w * h * s_cap.scale * s_cap.scale > capacity) return 0;
    // Solid red 0xFF cannot come from pattern(), whose red is 0x40, so one decoded pixel tells
    // which source made the picture.
    for (int32_t i = 0; i < w * h * s_cap.scale * s_cap.scale; i++) out[i] = 0x00FF0000u;
    *ow = w * s_cap.scale, *oh = h * s_cap.scale;
    return *ow * *oh;
}
// The surface: alpha = the row, colour = the column.
int32_t gr_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* w, int32_t* h, int32_t)
{
    // The width test comes first, so the default surface of 0 by 0 reads as no surface instead of
    // passing as one that needs no room.
    if (s_cap.surface_w <= 0 || s_cap.surface_w * s_cap.surface_h > capacity) return 0;
    // pattern(x, 0) leaves the top byte clear, so the row can be put there without disturbing the
    // colour. Both values wrap at 256.
    for (int32_t y = 0; y < s_cap.surface_h; y++)
        for (int32_t x = 0; x < s_cap.surface_w; x++)
            out[y * s_cap.surface_w + x] = static_cast<uint32_t>(y & 0xFF) << 24 | pattern(x, 0);
    *w = s_cap.surface_w, *h = s_cap.surface_h;
    // Success is a plain 1 here, not a pixel count as in the scan-outs above; the size goes out
    // through w and h.
    return 1;
}
int host_osd_image(const uint32_t** pixels, int* width, int* height)
{
    // The caller gets a pointer into s_cap.osd, not a copy, so it holds only until a test assigns
    // that vector again. With no image the outputs stay unset.
    if (s_cap.osd.empty()) return 0;
    *pixels = s_cap.osd.data(), *width = s_cap.osd_w, *height = s_cap.osd_h;
    return 1;
}

namespace {

// One request's reply without the line break that ends it.
std::string ask(const std::string& line)
{
    std::string r = diag_run(line);
    // back() on an empty string is undefined, so emptiness is tested first. Only one break is
    // removed; any others stay in the text.
    if (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // Three bytes per pixel, without a range check: (5, 7) in a picture 640 wide starts at byte (7
    // * 640 + 5) * 3 = 13455. The cast comes before the product so that it is computed in size_t.
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};
bool decode(const std::string& path, Picture* p)
{
    int n = 0;
    // The last argument asks for three channels whatever the file holds, which is what the factor
    // 3 in at() relies on. n receives the file's own channel count and is not used.
    unsigned char* data = stbi_load(path.c_str(), &p->w, &p->h, &n, 3);
    // A failed load leaves p->rgb as it was, possibly from an earlier picture, so callers stop
    // with ASSERT_TRUE before looking at pixels.
    if (data == nullptr) return false;
    p->rgb.assign(data, data + static_cast<size_t>(p->w) * p->h * 3);
    stbi_image_free(data);
    return true;
}

// The commands take relative names, so the fixture moves the whole process into a directory of its
// own for the length of a test.
class CaptureCommands : public ::testing::Test {
protected:
    DiagTempDir dir;
    std::filesystem::path old_cwd;
    void SetUp() override
    {
        diag_fakes_reset();
        s_cap = CaptureFakes{};
        // The old directory has to be read before the change. TearDown goes back to it before the
        // members are destroyed, so the process is no longer inside dir when dir goes.
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
    }
    void TearDown() override { std::filesystem::current_path(old_cwd); }
    static bool exists(const char* name) { return std::filesystem::exists(name); }
};

TEST_F(CaptureCommands, WideDisplaysAreCutTo640Columns)
{
    g_fakes.display.width = 704;
    g_fakes.display.height = 240;
    // The shots folder does not exist yet in the fresh directory, so this also shows that the
    // command makes it.
    EXPECT_EQ(ask("{\"cmd\":\"screenshot_file\",\"path\":\"shots/s.png\"}"),
              "{\"id\":0,\"ok\":true,\"path\":\"shots/s.png\",\"width\":640,\"height\":240}");
    EXPECT_EQ(ask("{\"cmd\":\"screenshot_hires\",\"path\":\"h.png\"}"),
              "{\"id\":0,\"ok\":true,\"path\":\"h.png\",\"width\":640,\"height\":240,\"scale\":1}");
    Picture s, h;
    ASSERT_TRUE(decode("shots/s.png", &s));
    ASSERT_TRUE(decode("h.png", &h));
    EXPECT_EQ(s.w, 640);
    EXPECT_EQ(h.w, 640);
    EXPECT_EQ(h.h, 240);
    EXPECT_EQ(h.at(5, 7)[2], 5);   // blue carries the column, green the row
    EXPECT_EQ(h.at(5, 7)[1], 7);
}

TEST_F(CaptureCommands, HiresPrefersTheReadBackThenTheScaledThenTheNativeScanOut)
{
    // The rows go down the fallback order. want_red separates the read-back (0xFF) from the
    // scan-outs (0x40), and want_scale separates the scaled scan-out from the native one.
    const struct {
        const char* why;
        int32_t backend, scale;
        bool readback, scaled;
        int want_scale, want_red;
    } cases[] = {
        {"OpenGL at scale 4 reads the scene back", GR_KIND_OPENGL, 4, true, true, 4, 0xFF},
        {"a refused read-back falls to the scaled scan-out", GR_KIND_OPENGL, 4, false, true, 4, 0x40},
        {"a short scaled scan-out falls to 1x", GR_KIND_OPENGL, 4, false, false, 1, 0x40},
        {"the software back end reads at its scale", GR_KIND_SOFTWARE, 1, true, true, 1, 0x40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        s_cap.backend = c.backend, s_cap.scale = c.scale, s_cap.gl_readback = c.readback, s_cap.hires_scanout = c.scaled;
        const std::string r = ask("{\"cmd\":\"screenshot_hires\"}");
        // The closing brace is part of the searched text, so a longer number that merely starts
        // with the wanted digits does not match.
        EXPECT_TRUE(r.find("\"scale\":" + std::to_string(c.want_scale) + "}") != std::string::npos) << r;
        Picture p;
        ASSERT_TRUE(decode("psx_screenshot_hires.png", &p));
        EXPECT_EQ(p.w, 320 * c.want_scale);
        EXPECT_EQ(p.h, 240 * c.want_scale);
        EXPECT_EQ(p.at(1, 1)[0], c.want_red);
    }
    g_fakes.display.is_24bit = 1;
    EXPECT_EQ(ask("{\"cmd\":\"screenshot_hires\"}"), "{\"id\":0,\"ok\":false,\"error\":\"24bpp scanout (unsupported)\"}");
    // Cleared before the next flag is set, so that the disabled display alone explains the second
    // refusal.
    g_fakes.display.is_24bit = 0;
    g_fakes.display.display_disabled = 1;
    EXPECT_EQ(ask("{\"cmd\":\"screenshot_file\"}"), "{\"id\":0,\"ok\":false,\"error\":\"display disabled\"}");
}

TEST_F(CaptureCommands, ScreenshotChoosesTheWideShotOnlyForAWideFrame)
{
    // A wide compositor is present but nw_extra is still 0, so the frame is not wide and the
    // ordinary 320-column shot is taken.
    s_cap.wide = 1;
    EXPECT_TRUE(ask("{\"cmd\":\"screenshot\"}").find("\"path\":\"psx_screenshot.png\",\"width\":320") != std::string::npos);
    EXPECT_TRUE(exists("psx_screenshot.png"));
    EXPECT_EQ(ask("{\"cmd\":\"wide_shot\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"native-wide not engaged (extra=0; need a wide game frame)\"}");
    // nw_extra is still 0 here, yet the answer changes, which shows that the compositor is asked
    // about before the extra columns.
    s_cap.wide = 0;
    EXPECT_EQ(ask("{\"cmd\":\"wide_shot\"}"), "{\"id\":0,\"ok\":false,\"error\":\"active backend has no wide compositor\"}");
    EXPECT_FALSE(exists("psx_wide.png"));
}

TEST_F(CaptureCommands, WideFullWritesTheAlphaAsGrey)
{
    EXPECT_EQ(ask("{\"cmd\":\"wide_full\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"no wide surface (SW backend? native-wide engaged?)\"}");
    s_cap.surface_w = 426, s_cap.surface_h = 240;
    EXPECT_EQ(ask("{\"cmd\":\"wide_full\",\"alpha\":1}"),
              "{\"id\":0,\"ok\":true,\"path\":\"psx_wide_full.png\",\"width\":426,\"height\":240}");
    Picture p;
    ASSERT_TRUE(decode("psx_wide_full.png", &p));
    // All three rows are below 256, so the alpha byte equals the row number without wrapping.
    for (int y : {0, 9, 200}) {
        // In the colour picture, blue at column 300 would be 300 & 0xFF = 44. Three channels equal
        // to y therefore show that alpha has taken the place of the colour.
        const unsigned char* px = p.at(300, y);
        EXPECT_EQ(px[0], y);
        EXPECT_EQ(px[1], y);
        EXPECT_EQ(px[2], y);
    }
    ask("{\"cmd\":\"wide_full\",\"path\":\"c.png\"}");
    ASSERT_TRUE(decode("c.png", &p));
    EXPECT_EQ(p.at(300, 9)[2], 300 & 0xFF);
    // The display band of the whole surface: rows from display y, display height tall.
    g_fakes.display.y = 16;
    // Rows 16 to 215 fit in the 240 of the surface. With y = 240 below, the band starts just past
    // the last row, 239, and is refused.
    g_fakes.display.height = 200;
    EXPECT_EQ(ask("{\"cmd\":\"screenshot_wide_hires\"}"),
              "{\"id\":0,\"ok\":true,\"path\":\"psx_screenshot_wide_hires.png\",\"width\":426,\"height\":200,\"scale\":1}");
    g_fakes.display.y = 240;
    EXPECT_EQ(ask("{\"cmd\":\"screenshot_wide_hires\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"display band outside the surface\"}");
}

TEST_F(CaptureCommands, DumpBufferWrapsRowsAtTheEndOfVram)
{
    uint16_t* vram = gpu_get_vram();
    // Each word carries its own row number in ten bits, the same in every column: row 300 = 9 * 32
    // + 12 gives 12 in the low five bits and 9 in the next five.
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) vram[y * 1024 + x] = static_cast<uint16_t>((y & 31) | ((y >> 5) & 31) << 5);
    EXPECT_EQ(ask("{\"cmd\":\"dump_buffer\",\"y\":300,\"path\":\"shots/b.png\"}"),
              "{\"id\":0,\"ok\":true,\"path\":\"shots/b.png\",\"y\":300}");
    Picture p;
    ASSERT_TRUE(decode("shots/b.png", &p));
    ASSERT_EQ(p.w, 512);
    ASSERT_EQ(p.h, 240);
    // Red carries bits 0..4 of the VRAM row, green bits 5..9 (through the colour table, >> 3 recovers them).
    for (int row : {0, 211, 212, 239}) {
        // Picture row 211 is VRAM row 511 and row 212 is 512 % 512 = 0, so the list tests both
        // sides of the wrap. The last row, 239, comes from VRAM row 27.
        const int vram_row = (300 + row) % 512;
        const unsigned char* px = p.at(17, row);
        EXPECT_EQ(((px[1] >> 3) << 5 | (px[0] >> 3)), vram_row) << "row " << row;
    }
}

TEST_F(CaptureCommands, PathsAreCheckedAndFailuresKeepTheOldFile)
{
    const std::string refused = "{\"id\":0,\"ok\":false,\"error\":\"path refused (relative file name under the working directory)\"}";
    for (const char* cmd : {"screenshot_file", "screenshot_hires", "dump_buffer", "wide_full", "host_osd_shot", "screenshot"})
        EXPECT_EQ(ask(std::string("{\"cmd\":\"") + cmd + "\",\"path\":\"../s.png\"}"), refused) << cmd;
    // This is where ../s.png would have landed, outside the directory that the later emptiness
    // check looks at.
    EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "s.png"));
    // Unlike the screenshot commands, this one has no default file name, and the missing path is
    // reported before the missing image.
    EXPECT_EQ(ask("{\"cmd\":\"host_osd_shot\"}"), "{\"id\":0,\"ok\":false,\"error\":\"need path\"}");
    EXPECT_EQ(ask("{\"cmd\":\"host_osd_shot\",\"path\":\"o.png\"}"), "{\"id\":0,\"ok\":false,\"error\":\"no host OSD text image\"}");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    // 24 opaque green pixels, matching the 8 by 3 set on the next line; the vector and the two
    // sizes must agree because the fake hands them out unchecked.
    s_cap.osd.assign(8 * 3, 0xFF00FF00u);
    s_cap.osd_w = 8, s_cap.osd_h = 3;
    EXPECT_EQ(ask("{\"cmd\":\"host_osd_shot\",\"path\":\"o.png\"}"), "{\"id\":0,\"ok\":true,\"width\":8,\"height\":3}");
    Picture p;
    ASSERT_TRUE(decode("o.png", &p));
    EXPECT_EQ(p.at(7, 2)[1], 0xFF);
    // A name that cannot be replaced (a folder stands there) answers the failure and leaves it as it was.
    std::filesystem::create_directory("busy.png");
    EXPECT_EQ(ask("{\"cmd\":\"screenshot_file\",\"path\":\"busy.png\"}"), "{\"id\":0,\"ok\":false,\"error\":\"cannot open file\"}");
    EXPECT_TRUE(std::filesystem::is_directory("busy.png"));
    EXPECT_EQ(ask("{\"cmd\":\"dump_buffer\",\"path\":\"busy.png\"}"), "{\"id\":0,\"ok\":false,\"error\":\"png encode failed\"}");
    size_t files = 0;
    // o.png was written on purpose above, so it is left out of the count.
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) files += e.path().filename() != "o.png" ? 1 : 0;
    EXPECT_EQ(files, 1u);   // busy.png alone: no temporary left behind
}

// A folder that is a link to a folder outside: every picture command
// refuses it as a link, whichever step meets it, and writes nothing there.
TEST_F(CaptureCommands, AFolderThatIsALinkIsRefusedAsOne)
{
    DiagTempDir outside;
    std::filesystem::create_directory_symlink(outside.path, "linked");
    // With an OSD image in place, host_osd_shot has something to write, and the link is the only
    // reason left to refuse it.
    s_cap.osd.assign(8 * 3, 0xFF00FF00u);
    s_cap.osd_w = 8, s_cap.osd_h = 3;
    const std::string refused =
        "{\"id\":0,\"ok\":false,\"error\":\"path refused (a folder under the working directory, not a link)\"}";
    for (const char* cmd : {"screenshot_file", "dump_buffer", "host_osd_shot"})
        EXPECT_EQ(ask(std::string("{\"cmd\":\"") + cmd + "\",\"path\":\"linked/s.png\"}"), refused) << cmd;
    EXPECT_TRUE(std::filesystem::is_empty(outside.path));
}

}  // namespace
