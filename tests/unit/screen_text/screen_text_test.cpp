// screen_text_test.cpp - every fixed text the program puts on screen has a
// glyph for each of its characters in the font that draws it, and the UTF-8
// reader the fonts share.
//
// The texts are read from the sources: every string literal of a file that
// shows text through the on-screen display, the save-state menu and rewind
// strip, or the software menu renderer. A literal that reaches no screen is
// checked too; that costs nothing and keeps the list from going stale.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "menu/runtime_ui.h"
#include "osd/osd.h"
#include "psx_screen_text.h"
#include "state/font8.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The string literals of a C++ source, escapes decoded, control characters
// (line breaks, tabs) dropped: they are layout, not glyphs. Comments,
// character literals and raw strings are skipped.
std::vector<std::string> literals_of(const std::string& src)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < src.size(); i++) {
        const char c = src[i];
        if (c == '#' && (i == 0 || src[i - 1] == '\n')) {   // a preprocessor line: file names, not text
            i = src.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            i = src.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            i = src.find("*/", i + 2);
            if (i == std::string::npos) break;
            i++;
        } else if (c == '\'') {
            for (i++; i < src.size() && src[i] != '\''; i++)
                if (src[i] == '\\') i++;
        } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
            const size_t open = src.find('(', i);
            const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            i = src.find(close, open);
            if (i == std::string::npos) break;
            i += close.size() - 1;
        } else if (c == '"') {
            std::string text;
            for (i++; i < src.size() && src[i] != '"'; i++) {
                if (src[i] != '\\') {
                    text += src[i];
                    continue;
                }
                const char e = src[++i];
                if (e == 'x') {
                    int v = 0, d;
                    while (i + 1 < src.size() && (d = hex_digit(src[i + 1])) >= 0) v = v * 16 + d, i++;
                    text += static_cast<char>(v);
                } else if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && i + 1 < src.size() && src[i + 1] >= '0' && src[i + 1] <= '7'; k++)
                        v = v * 8 + (src[++i] - '0');
                    text += static_cast<char>(v);
                } else if (e == '"' || e == '\\' || e == '\'' || e == '?') {
                    text += e;
                }   // \n, \t, \r and the rest are layout
            }
            std::string shown;
            for (char t : text)
                if (static_cast<unsigned char>(t) >= 32) shown += t;
            if (!shown.empty()) out.push_back(shown);
        }
    }
    return out;
}

std::vector<fs::path> sources_under(const char* rel, const std::vector<std::string>& must_mention)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(VANDROSEL_SOURCE_DIR) / rel)) {
        if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
        const std::string text = slurp(e.path());
        for (const std::string& word : must_mention)
            if (text.find(word) != std::string::npos) {
                files.push_back(e.path());
                break;
            }
    }
    return files;
}

// Checks every literal of the files against a font; returns how many were read.
int check_font(const std::vector<fs::path>& files, const std::function<int(const char*)>& undrawable,
               const char* font)
{
    int n = 0;
    for (const fs::path& f : files)
        for (const std::string& text : literals_of(slurp(f))) {
            n++;
            EXPECT_EQ(undrawable(text.c_str()), 0) << font << " cannot draw \"" << text << "\" (" << f << ")";
        }
    return n;
}

}  // namespace

TEST(ScreenText, EveryOnScreenDisplayTextIsDrawable)
{
    std::vector<fs::path> files;
    for (const char* dir : {"host", "runtime"})
        for (const fs::path& f : sources_under(dir, {"host_osd_push", "host_osd_set_status", "host_osd_set_diagnostics",
                                                     "refuse_notice"}))
            if (f.parent_path().filename() != "osd") files.push_back(f);
    ASSERT_GT(files.size(), 5u);
    EXPECT_GT(check_font(files, host_osd_text_undrawable, "the on-screen display"), 50);
    // The text that showed the fault.
    EXPECT_EQ(host_osd_text_undrawable("Rewind is off \xE2\x80\x94 enable it in Settings"), 0);
    EXPECT_EQ(host_osd_text_undrawable("\xE2\x98\x83 snowman"), 1);
}

TEST(ScreenText, EverySlotMenuAndRewindStripTextIsDrawable)
{
    const fs::path state = fs::path(VANDROSEL_SOURCE_DIR) / "runtime/state";
    EXPECT_GT(check_font({state / "savestate_menu.cpp", state / "rewind_strip.cpp"}, font8_text_undrawable,
                         "the slot menu's font"),
              10);
    EXPECT_EQ(font8_text_undrawable("slot 3 \xE2\x80\x94 empty"), 0);
}

TEST(ScreenText, EverySoftwareMenuTextIsDrawable)
{
    // The files that fill the menu's model: its items, their hints, prompts and status texts.
    const fs::path menu = fs::path(VANDROSEL_SOURCE_DIR) / "host/menu";
    EXPECT_GT(check_font({menu / "psx_menu_provider.cpp", menu / "runtime_ui.cpp", menu / "runtime_ui_standard.cpp"},
                         morvex_runtime_ui_sw_text_undrawable, "the software menu's font"),
              50);
    EXPECT_EQ(morvex_runtime_ui_sw_text_undrawable("Save & Quit; \"A\" @ 50% * ^ \\ \xE2\x80\x94 $5"), 0);
    EXPECT_EQ(morvex_runtime_ui_sw_text_undrawable("{~}"), 3);
}

TEST(ScreenText, Utf8ReaderTakesOneCharacterAtATimeAndNeverPassesTheEnd)
{
    const struct {
        const char*           text;
        std::vector<uint32_t> want;
    } cases[] = {
        {"a\xE2\x80\x94" "b", {'a', 0x2014, 'b'}},
        {"\xC3\xA9", {0xE9}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\x80z", {0xFFFD, 'z'}},               // a stray continuation byte
        {"\xE2\x80", {0xFFFD, 0xFFFD}},         // cut at the end: each byte alone, the end kept
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},         // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},   // a surrogate
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> got;
        const char* p = c.text;
        for (uint32_t cp; (cp = psx_screen_text_next(&p)) != 0;) got.push_back(cp);
        EXPECT_EQ(got, c.want) << c.text;
        EXPECT_EQ(*p, '\0');
    }
    EXPECT_EQ(psx_screen_text_fold(0x2014), '-');
    EXPECT_EQ(psx_screen_text_fold(0x2603), 0);
    EXPECT_EQ(psx_screen_text_fold('~'), '~');
}
