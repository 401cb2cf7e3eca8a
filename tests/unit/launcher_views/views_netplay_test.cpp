// views_netplay_test.cpp - the netplay screens over a scripted netplay host
// (fake_netplay.h) in a Dear ImGui context with a built atlas and no
// renderer: the network settings file, the lobby list and its joins, the
// error codes, the launch hand-off, the blocked list, the room panel, the
// player name, moderation from the player menu, chat, the host modal's
// ports, the lobby's snapshot, seat drops and swaps, the mod labels, the
// match settings, and the footers. Without the host's table nothing draws.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/launcher_model.h"
#include "core/launcher_profiles.h"
#include "core/launcher_theme.h"
#include "core/launcher_udp_port.h"
#include "core/native_dialogs.h"
#include "fake_mod_provider.h"
#include "fake_netplay.h"
#include "views/launcher_netplay.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"
#include "views/morvex_moderation.h"
#include "views_test_support.h"

namespace {

using views_test::FakeNetplay;
using views_test::lobby;
using views_test::member;
using views_test::slurp;
using views_test::TempDir;
using views_test::write_file;

class NetplayViews : public testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        theme_ = launcher_theme_for("psx");
        g_th = &theme_;
        info_.title = "Netplay Test";
        info_.netplay_supported = 1;
        info_.netplay_callbacks = &fake_.cb;
        np_pages_set_base(dir_.path().c_str());
        np_pages_reset();
        np_lobby_reset();
        morvex_moderation_load(dir_.path().c_str());
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        std::snprintf(m_.settings.netplay_name, sizeof m_.settings.netplay_name, "Ana");
        std::snprintf(m_.np_room_name, sizeof m_.np_room_name, "Ana's Lobby");
        m_.np_name_prompted = true;
    }
    void TearDown() override
    {
        np_pages_set_base(nullptr);
        np_pages_reset();
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    template <typename F>
    void frame(F body)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
    // A click at the centre of a probed item: move, press, release, one_frame() after each.
    template <typename F>
    void click_item(const SettingsProbeItem* it, F one_frame)
    {
        ASSERT_NE(it, nullptr);
        const float x = it->x + it->w / 2, y = it->y + it->h / 2;
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        one_frame();
        io.AddMouseButtonEvent(0, true);
        one_frame();
        io.AddMouseButtonEvent(0, false);
        one_frame();
    }
    const NpProbe& probe_frame(void (*draw)(LauncherModel*, const LauncherTheme&))
    {
        np_probe_start();
        frame([&] { draw(&m_, theme_); });
        return *np_probe();
    }
    MorvexLauncherCGameInfo info_{};
    FakeNetplay             fake_;
    LauncherModel           m_;
    LauncherTheme           theme_;
    TempDir                 dir_;
};

bool has_text(const NpProbe& p, const std::string& text)
{
    for (int i = 0; i < p.text_count; i++)
        if (text == p.texts[i]) return true;
    return false;
}

const NpProbeButton* button(const NpProbe& p, const char* label)
{
    for (int i = 0; i < p.button_count; i++)
        if (std::strcmp(p.buttons[i].label, label) == 0) return &p.buttons[i];
    return nullptr;
}

// Holds a UDP port on 127.0.0.1 for the test's length (-1: another program has it).
struct HeldPort {
    explicit HeldPort(int port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~HeldPort()
    {
        if (fd >= 0) close(fd);
    }
    int fd;
};

}  // namespace

//---- inert without the host's table -------------------------------------------------------------------------------
TEST(NetplayInert, WithoutTheHostsTableNothingDrawsOrCalls)
{
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    LauncherTheme th = launcher_theme_for("psx");
    g_th = &th;
    MorvexLauncherCGameInfo info{};
    info.title = "No Netplay";
    LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    ASSERT_EQ(np_callbacks(&m), nullptr);
    // Everything that could open a window or a room is asked for.
    m.np_host_modal_open = m.np_password_prompt = m.np_join_direct_open = m.np_moderation_open = true;
    m.np_report_open = m.np_name_modal_open = m.np_automatch_open = m.np_network_settings_open = true;
    m.np_lobby_settings_open = m.np_lobby_mods_open = true;
    for (int view : {3, 7, 8, 9}) {
        m.view = view;
        for (int f = 0; f < 2; f++) {
            np_probe_start();
            ImGui::NewFrame();
            draw_ui(&m, th, 1100);
            ImGui::Render();
            EXPECT_EQ(np_probe()->text_count, 0) << view;
            EXPECT_EQ(np_probe()->button_count, 0) << view;
            EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << view;
        }
    }
    EXPECT_EQ(ImGui::FindWindowByName("Host Lobby"), nullptr);
    EXPECT_EQ(ImGui::FindWindowByName("Player Name"), nullptr);
    g_th = nullptr;
    ImGui::DestroyContext();
}

//---- the network settings file ------------------------------------------------------------------------------------
TEST_F(NetplayViews, TheNetworkSettingsFileReadsItsThreeKeysAndIsReplacedWhole)
{
    const auto path = dir_ / "saves" / "netplay" / "network settings";
    std::filesystem::create_directories(path.parent_path());
    std::snprintf(m_.np_lobby_url, sizeof m_.np_lobby_url, "host.example:1");
    write_file(path, "lobby_url=\r\nnoise\npreferred_ip=10.0.0.7\nPreferred_port=1\npreferred_port=7800\n");
    ASSERT_TRUE(np_load_network_settings(&m_));
    EXPECT_STREQ(m_.np_lobby_url, "host.example:1");   // an empty value keeps the host's address
    EXPECT_STREQ(m_.np_host_ip, "10.0.0.7");
    EXPECT_STREQ(m_.np_preferred_ip, "10.0.0.7");
    EXPECT_STREQ(m_.np_host_port, "7800");

    m_.np_preferred_ip[0] = '\0';
    std::snprintf(m_.np_host_ip, sizeof m_.np_host_ip, "192.168.1.4");
    ASSERT_TRUE(np_save_network_settings(&m_));
    EXPECT_EQ(slurp(path), "lobby_url=host.example:1\npreferred_ip=192.168.1.4\npreferred_port=7800\n");
    EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "network settings.tmp"));

    // The destination a folder with contents: the write fails and leaves it as it was.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "keep");
    EXPECT_FALSE(np_save_network_settings(&m_));
    EXPECT_TRUE(std::filesystem::exists(path / "keep"));
}

TEST_F(NetplayViews, WithoutTheFileTheUrlIsLeftAloneAndThePrimersRunOnce)
{
    m_.view = 3;
    for (int i = 0; i < 3; i++) probe_frame(draw_netplay);
    EXPECT_EQ(fake_.count("set_lobby_url"), 0);
    EXPECT_EQ(fake_.count("prime_b"), 1);
    EXPECT_EQ(fake_.count("prime_a"), 1);

    // With a file naming a server, the server is handed over (in a fresh process).
    np_pages_reset();
    std::filesystem::create_directories(dir_ / "saves" / "netplay");
    write_file(dir_ / "saves" / "netplay" / "network settings", "lobby_url=mine.example:7\n");
    probe_frame(draw_netplay);
    EXPECT_EQ(fake_.last("set_lobby_url"), "mine.example:7");
}

//---- the lobby list ----------------------------------------------------------------------------------------------
TEST_F(NetplayViews, LobbyNamesCarryTheirTags)
{
    const struct {
        const char* name;
        int         locked, link;
        const char* shown;
    } cases[] = {
        {"", 0, 0, "Unnamed lobby"},
        {"Den", 1, 1, "Den  [VOZ-Avod] [locked]"},
        {"Den", 0, 1, "Den  [VOZ-Avod]"},
        {"Den", 1, 0, "Den  [locked]"},
        {"Den", 0, 0, "Den"},
    };
    for (const auto& c : cases) {
        char out[160];
        np_lobby_label(lobby("x", c.name, 1, 2, c.locked, c.link), out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.name << c.locked << c.link;
    }
}

TEST_F(NetplayViews, AFailingDiscCheckDisablesJoinButADoubleClickStillJoins)
{
    MorvexLauncherCGameInfo psx{};
    psx.bios_supported = 1;
    m_.profile = launcher_profile_choose(&psx);
    m_.media_loaded = false;
    ASSERT_EQ(launcher_model_netplay_disc_ok(&m_), 0);
    fake_.lobbies = {lobby("lan:10.0.0.2:7777", "A", 1, 2), lobby("room-b", "B", 1, 4)};
    m_.np_tab = 1;
    m_.view = 3;
    const NpProbe& p = probe_frame(draw_netplay);
    ASSERT_EQ(p.row_count, 2);
    int joins = 0;
    for (int i = 0; i < p.button_count; i++)
        if (std::strcmp(p.buttons[i].label, "Join") == 0) {
            joins++;
            EXPECT_FALSE(p.buttons[i].enabled);
        }
    EXPECT_EQ(joins, 2);
    const float x = p.row_x[0], y = p.row_y[0];
    ImGuiIO& io = ImGui::GetIO();
    for (int f = 0; f < 8 && fake_.count("join_lobby") == 0; f++) {
        io.AddMousePosEvent(x, y);
        if (f == 1 || f == 3) io.AddMouseButtonEvent(0, true);
        if (f == 2 || f == 4) io.AddMouseButtonEvent(0, false);
        probe_frame(draw_netplay);
    }
    ASSERT_EQ(fake_.count("join_lobby"), 1);
    EXPECT_EQ(fake_.last("join_lobby").rfind("lan:10.0.0.2:7777|0|0.0.0.0:", 0), 0u) << fake_.last("join_lobby");
    EXPECT_TRUE(m_.np_lan_room);
    EXPECT_STREQ(m_.np_room_address, "10.0.0.2:7777");
    EXPECT_EQ(m_.np_room_size, 2);
}

TEST_F(NetplayViews, ErrorCodesBecomeStatusLines)
{
    const struct {
        const char* code;
        const char* status;
    } cases[] = {
        {"need_players", "Need two players before starting."},
        {"not_host", "Only the host can start the match."},
        {"cooldown", "Matchmaking: Cooldown For Declining"},
        {"what_is_this", "Lobby error: what_is_this"},
    };
    for (const auto& c : cases) {
        fake_.error = c.code;
        np_ingest_last_error(&m_, &fake_.cb);
        EXPECT_STREQ(m_.np_status, c.status) << c.code;
        EXPECT_TRUE(fake_.error.empty()) << c.code;
    }
    fake_.error = "name_rejected";
    np_ingest_last_error(&m_, &fake_.cb);
    EXPECT_TRUE(m_.np_name_modal_open);
    EXPECT_STREQ(m_.settings.netplay_name, "");
    EXPECT_STREQ(m_.np_name_error, "That name can't be used. Please pick another one.");
}

namespace {
int s_commit_calls;
int s_commit_result;
int fake_commit_netplay(void*, const char*)
{
    s_commit_calls++;
    return s_commit_result;
}
const char* fake_error(void*) { return "the plug-in wants a newer disc"; }
}  // namespace

TEST_F(NetplayViews, APendingMatchNeedsAGameAndItsModsBeforeItStarts)
{
    fake_.launch_pending = 1;
    fake_.launch.ok = 1;
    fake_.launch.session_id = 77;
    ASSERT_EQ(launcher_model_can_launch(&m_), 0);
    np_try_launch(&m_);
    EXPECT_EQ(fake_.count("clear_launch"), 1);
    EXPECT_EQ(std::string(m_.np_status).rfind("Cannot start: select your ", 0), 0u) << m_.np_status;
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_STAY);

    // A game, and mods that fail to apply: the match stays pending and is retried.
    m_.media_loaded = true;
    std::snprintf(m_.media_size_label, sizeof m_.media_size_label, "1 MB");
    m_.profile = nullptr;
    ASSERT_NE(launcher_model_can_launch(&m_), 0);
    MorvexLauncherCModProvider provider{};
    provider.commit_netplay = fake_commit_netplay;
    provider.error = fake_error;
    m_.info.mod_provider = &provider;
    s_commit_calls = 0;
    s_commit_result = 0;
    fake_.launch_pending = 1;
    fake_.calls.clear();
    m_.view = 3;
    probe_frame(draw_netplay);
    probe_frame(draw_netplay);
    EXPECT_EQ(s_commit_calls, 2);
    EXPECT_EQ(fake_.count("clear_launch"), 0);
    EXPECT_STREQ(m_.np_status, "Cannot start: the plug-in wants a newer disc");
    s_commit_result = 1;
    probe_frame(draw_netplay);
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(m_.settings.netplay_launch.session_id, 77u);
    EXPECT_EQ(fake_.count("clear_launch"), 1);
}

TEST_F(NetplayViews, TheBlockedListIsPushedOnChangeAndAgainAfterAReconnect)
{
    morvex_moderation_set("id-1", "One", 2);
    fake_.connected = 1;
    np_push_blocks(&m_);
    np_push_blocks(&m_);
    EXPECT_EQ(fake_.count("set_blocks"), 1);
    morvex_moderation_set("id-2", "Two", 2);
    np_push_blocks(&m_);
    EXPECT_EQ(fake_.last("set_blocks"), "id-1;id-2");
    fake_.connected = 0;
    np_push_blocks(&m_);
    fake_.connected = 1;
    np_push_blocks(&m_);
    EXPECT_EQ(fake_.count("set_blocks"), 3);
}

//---- room panel, names, moderation, chat ------------------------------------------------------------------------------
TEST(NetplayRoom, ARoomAddressSplitsAtItsLastColon)
{
    const struct {
        const char *room, *address, *port;
    } cases[] = {{"10.0.0.2:7800", "10.0.0.2", "7800"}, {"10.0.0.2", "10.0.0.2", "7777"}, {"::1:9", "::1", "9"}};
    for (const auto& c : cases) {
        char a[96], p[16];
        np_split_room_address(c.room, a, sizeof a, p, sizeof p);
        EXPECT_STREQ(a, c.address) << c.room;
        EXPECT_STREQ(p, c.port) << c.room;
    }
}

TEST_F(NetplayViews, ThePublicAddressIsAskedOncePerRun)
{
    m_.np_lan_room = true;
    std::snprintf(m_.np_room_address, sizeof m_.np_room_address, "10.0.0.2");
    for (int i = 0; i < 3; i++) frame([&] { draw_lobby_room_panel(&m_, theme_, &fake_.cb); });
    EXPECT_EQ(fake_.count("public_address"), 1);
    EXPECT_STREQ(m_.np_public_ip, "Unavailable");
    np_probe_start();
    frame([&] { draw_lobby_room_panel(&m_, theme_, &fake_.cb); });
    EXPECT_TRUE(has_text(*np_probe(), "7777"));
    EXPECT_TRUE(has_text(*np_probe(), "10.0.0.2"));
}

namespace {
// Two features of one package, each needing a required file labelled alike, and one optional file.
int res_count(void*, const char*, const char*) { return 2; }
int res_get(void*, const char*, const char* feature, int i, MorvexLauncherCModResource* out)
{
    *out = MorvexLauncherCModResource{};
    std::snprintf(out->id, sizeof out->id, "%s-%d", feature, i);
    std::snprintf(out->label, sizeof out->label, i == 0 ? "Other game's disc" : "Optional %s", feature);
    out->required = i == 0;
    return 1;
}
}  // namespace

TEST_F(NetplayViews, AFileLabelSharedByTwoFeaturesIsListedOnce)
{
    MorvexLauncherCModProvider provider{};
    provider.feature_resource_count = res_count;
    provider.feature_resource_get = res_get;
    m_.info.mod_provider = &provider;
    MorvexLauncherCNetplayModOffer o{};
    std::snprintf(o.package_id, sizeof o.package_id, "pkg");
    o.installed = 1;
    std::snprintf(o.features_needing_files, sizeof o.features_needing_files, "a,,b");
    fake_.plan = {o};
    LobbyMissingFile files[8];
    ASSERT_EQ(lobby_local_missing_files(&m_, &fake_.cb, files, 8), 1);
    EXPECT_STREQ(files[0].resource.label, "Other game's disc");
    // The seat's list form: the same feature twice, an item without a slash, a feature without resources.
    EXPECT_EQ(lobby_files_labels(&m_, "pkg/a;;pkg/a;junk;pkg/b"), "Other game's disc");
    provider.feature_resource_count = [](void*, const char*, const char*) { return 0; };
    EXPECT_EQ(lobby_files_labels(&m_, "pkg/a;junk"), "pkg/a");
    EXPECT_EQ(lobby_files_labels(&m_, ""), "");
}

TEST_F(NetplayViews, RenamingFollowsTheDefaultLobbyNameButKeepsATypedOne)
{
    std::snprintf(m_.np_room_name, sizeof m_.np_room_name, "Ana's Lobby");
    std::snprintf(m_.np_name_edit, sizeof m_.np_name_edit, "Bea");
    ASSERT_TRUE(np_name_save(&m_));
    EXPECT_STREQ(m_.np_room_name, "Bea's Lobby");
    EXPECT_STREQ(m_.settings.netplay_name, "Bea");
    EXPECT_EQ(fake_.last("set_display_name"), "Bea");
    std::snprintf(m_.np_room_name, sizeof m_.np_room_name, "Friday night");
    std::snprintf(m_.np_name_edit, sizeof m_.np_name_edit, "Cid");
    ASSERT_TRUE(np_name_save(&m_));
    EXPECT_STREQ(m_.np_room_name, "Friday night");
    fake_.rejected_names = {"Bad"};
    std::snprintf(m_.np_name_edit, sizeof m_.np_name_edit, "Bad");
    m_.np_name_modal_open = true;
    EXPECT_FALSE(np_name_save(&m_));
    EXPECT_TRUE(m_.np_name_modal_open);
    EXPECT_STREQ(m_.settings.netplay_name, "Cid");
}

TEST_F(NetplayViews, CancellingTheNameModalWithoutANameReturnsToTheDashboard)
{
    m_.settings.netplay_name[0] = '\0';
    m_.np_name_prompted = false;
    m_.view = 3;
    probe_frame(draw_netplay);
    ASSERT_TRUE(m_.np_name_modal_open);
    np_name_cancel(&m_);
    EXPECT_EQ(m_.view, 0);
    EXPECT_FALSE(m_.np_name_prompted);
    EXPECT_FALSE(m_.np_name_modal_open);
}

TEST_F(NetplayViews, IgnoringABlockedPlayerDoesNothingAndBlockingAgainUnblocks)
{
    morvex_moderation_set("acct", "Eve", 2);
    np_menu_ignore("acct", "Eve");
    EXPECT_EQ(morvex_moderation_level("acct"), 2);
    np_menu_block("acct", "Eve");
    EXPECT_EQ(morvex_moderation_level("acct"), 0);
    np_menu_ignore("acct", "Eve");
    EXPECT_EQ(morvex_moderation_level("acct"), 1);
    np_menu_ignore("acct", "Eve");
    EXPECT_EQ(morvex_moderation_level("acct"), 0);
}

TEST_F(NetplayViews, ChatSendsTrimmedTextAndHidesIgnoredPlayers)
{
    const ChatPanelIo io{fake_.cb.user, fake_.cb.chat_send, fake_.cb.chat_count, fake_.cb.chat_get};
    char input[256] = "    ";
    EXPECT_FALSE(np_chat_submit(&m_, io, input, "down"));
    EXPECT_EQ(fake_.count("chat_send"), 0);
    std::snprintf(input, sizeof input, "  hi there  ");
    EXPECT_TRUE(np_chat_submit(&m_, io, input, "down"));
    EXPECT_EQ(fake_.last("chat_send"), "hi there");
    EXPECT_STREQ(input, "");
    fake_.chat_result = -1;
    std::snprintf(input, sizeof input, "again");
    EXPECT_FALSE(np_chat_submit(&m_, io, input, "Chat is down."));
    EXPECT_STREQ(input, "again");
    EXPECT_STREQ(m_.np_status, "Chat is down.");

    morvex_moderation_set("acct-Eve", "Eve", 1);
    MorvexLauncherCNetplayChatLine eve{}, own{};
    std::snprintf(eve.sender_account_id, sizeof eve.sender_account_id, "acct-Eve");
    own = eve;
    own.is_local = 1;   // one's own lines show even under an ignored id
    EXPECT_FALSE(np_chat_line_visible(eve));
    EXPECT_TRUE(np_chat_line_visible(own));
}

TEST_F(NetplayViews, ATypedPasswordNeverReachesTheLogAndIsWipedAfterTheJoin)
{
    fake_.lobbies = {lobby("room-a", "A", 1, 2, 1)};
    m_.np_selected_lobby = 0;
    np_join_selected(&m_);
    ASSERT_TRUE(m_.np_password_prompt);
    testing::internal::CaptureStderr();
    std::snprintf(m_.np_join_password, sizeof m_.np_join_password, "hunter2-secret");
    fake_.join_result = -2;
    EXPECT_FALSE(np_join_with_password(&m_));
    std::snprintf(m_.np_join_password, sizeof m_.np_join_password, "hunter2-secret");
    fake_.join_result = 0;
    EXPECT_TRUE(np_join_with_password(&m_));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
    EXPECT_EQ(fake_.last("join_lobby").rfind("room-a|14|", 0), 0u);
    for (char c : m_.np_join_password) EXPECT_EQ(c, '\0');
}

TEST_F(NetplayViews, JoinLobbyAndJoinDirectReportTheirFailures)
{
    fake_.lobbies = {lobby("room-a", "A", 1, 2, 1)};
    m_.np_selected_lobby = 0;
    fake_.join_result = -2;
    EXPECT_FALSE(np_join_with_password(&m_));
    EXPECT_STREQ(m_.np_join_error, "Incorrect password.");

    const struct {
        const char *ip, *port;
        bool        ok;
    } cases[] = {{"10.0.0.2", "70000", false}, {"10.0.0.2", "0", false}, {"10.0.0.2", "12a", false},
                 {"10.0.0.2", "", false},      {"", "7777", false},      {"10.0.0.2", "7777", true}};
    for (const auto& c : cases) {
        std::snprintf(m_.np_join_ip, sizeof m_.np_join_ip, "%s", c.ip);
        std::snprintf(m_.np_join_port, sizeof m_.np_join_port, "%s", c.port);
        EXPECT_EQ(np_join_direct_enabled(&m_), c.ok) << c.ip << ":" << c.port;
    }
    fake_.join_result = 0;
    m_.np_join_direct_open = true;
    EXPECT_TRUE(np_join_direct(&m_));
    EXPECT_EQ(fake_.last("join_lobby").rfind("lan:10.0.0.2:7777|0|", 0), 0u);
    EXPECT_TRUE(m_.np_lan_room);
    EXPECT_FALSE(m_.np_join_direct_open);
}

//---- the host modal -------------------------------------------------------------------------------------------------
TEST_F(NetplayViews, CreateLobbyNeedsAPortOfOneTo65535)
{
    std::snprintf(m_.np_host_ip, sizeof m_.np_host_ip, "10.0.0.5");
    ASSERT_NE(launcher_model_netplay_disc_ok(&m_), 0);
    const struct {
        const char* port;
        bool        ok;
    } cases[] = {{"0", false}, {"65536", false}, {"12a", false}, {"", false}, {"65535", true}, {"1", true}};
    for (const auto& c : cases) {
        std::snprintf(m_.np_host_port, sizeof m_.np_host_port, "%s", c.port);
        EXPECT_EQ(np_host_can_create(&m_), c.ok) << c.port;
    }
    std::snprintf(m_.np_host_port, sizeof m_.np_host_port, "7777");
    for (const char* ip : {"", "Unavailable", "Detecting..."}) {
        std::snprintf(m_.np_host_ip, sizeof m_.np_host_ip, "%s", ip);
        EXPECT_FALSE(np_host_can_create(&m_)) << ip;
    }
}

TEST_F(NetplayViews, HostAddressesComeFromTheHostOrFallBackToUnavailable)
{
    fake_.drop("host_address_get");
    fake_.drop("local_address");
    np_refresh_host_ip(&m_);
    EXPECT_STREQ(m_.np_host_ip, "Unavailable");
    FakeNetplay other;
    other.addresses = {{"10.0.0.5", "Wi-Fi"}, {"10.0.0.5", "dup"}, {"192.168.1.9", "Ethernet"}};
    m_.info.netplay_callbacks = &other.cb;
    std::snprintf(m_.np_preferred_ip, sizeof m_.np_preferred_ip, "192.168.1.9");
    np_refresh_host_ip(&m_);
    EXPECT_EQ(m_.np_address_count, 2);
    EXPECT_STREQ(m_.np_host_ip, "192.168.1.9");
}

TEST_F(NetplayViews, RoomsFindTheirPortsOrAreRefused)
{
    launcher_udp_set_probe_address("127.0.0.1");
    HeldPort busy(7777);
    if (busy.fd < 0) {
        launcher_udp_set_probe_address(nullptr);
        GTEST_SKIP() << "another program holds UDP port 7777";
    }
    std::snprintf(m_.np_host_ip, sizeof m_.np_host_ip, "10.0.0.5");
    std::snprintf(m_.np_host_port, sizeof m_.np_host_port, "7777");
    // A LAN room needs the exact port.
    m_.np_host_lan = true;
    m_.np_host_modal_open = true;
    EXPECT_FALSE(np_host_create(&m_));
    EXPECT_STREQ(np_host_create_status(), "Port 7777 is already in use. Choose a different port for this LAN lobby.");
    EXPECT_EQ(fake_.count("create_lobby"), 0);
    // An online room takes the next free one; with the server unreachable it is a LAN room.
    m_.np_host_lan = false;
    fake_.connected = 0;
    ASSERT_TRUE(np_host_create(&m_));
    const int port = std::atoi(m_.np_host_port);
    EXPECT_GT(port, 7777);
    EXPECT_LE(port, 7808);
    EXPECT_EQ(fake_.last("create_lobby"), "Ana's Lobby|10.0.0.5:" + std::to_string(port) + "|0|2");
    EXPECT_TRUE(m_.np_lan_room);
    EXPECT_FALSE(m_.np_host_modal_open);
    EXPECT_NE(slurp(dir_ / "saves" / "netplay" / "network settings").find("preferred_port=" + std::to_string(port) + "\n"),
              std::string::npos);
    launcher_udp_set_probe_address(nullptr);
}

TEST_F(NetplayViews, TheLinkLobbyTypeFixesFourPlayersAndDecliningSendsZero)
{
    fake_.link_available = 1;
    fake_.lobby_kind = 1;
    fake_.room_max_for[0] = fake_.room_max_for[1] = 8;
    m_.np_host_modal_open = true;
    for (int i = 0; i < 2; i++) probe_frame(draw_netplay_host_modal);
    const NpProbe& p = *np_probe();
    const NpProbeButton* size = button(p, "##host_max_players");
    ASSERT_NE(size, nullptr);
    EXPECT_FALSE(size->enabled);
    EXPECT_TRUE(has_text(p, "4"));
    EXPECT_TRUE(has_text(p, "(set by lobby type)"));

    fake_.automatch_state = 2;
    m_.np_host_modal_open = false;
    probe_frame(draw_netplay_automatch_modal);
    probe_frame(draw_netplay_automatch_modal);
    const NpProbeButton* decline = button(*np_probe(), "Decline");
    ASSERT_NE(decline, nullptr);
    EXPECT_TRUE(m_.np_match_found_shown);
    const float x = decline->x, y = decline->y;
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    probe_frame(draw_netplay_automatch_modal);
    io.AddMouseButtonEvent(0, true);
    probe_frame(draw_netplay_automatch_modal);
    io.AddMouseButtonEvent(0, false);
    probe_frame(draw_netplay_automatch_modal);
    EXPECT_EQ(fake_.last("automatch_respond"), "0");
    EXPECT_TRUE(m_.np_match_found_shown);   // the popup closes only when the state changes
    fake_.automatch_state = 0;
    probe_frame(draw_netplay_automatch_modal);
    probe_frame(draw_netplay_automatch_modal);
    EXPECT_FALSE(m_.np_match_found_shown);
}

//---- the lobby ---------------------------------------------------------------------------------------------------
TEST_F(NetplayViews, TheSnapshotClampsSeatsAndDropsStrayRecords)
{
    fake_.room_max = 12;
    fake_.spectators_enabled = 1;
    fake_.max_spectators = 2;
    fake_.spectator_base = 8;
    auto spec = member(11, "Far", 0, 0);
    spec.spectator = 1;
    auto in_range = member(9, "Watcher", 0, 0);
    in_range.spectator = 1;
    auto guest = member(1, "Guest", 0, 0, 1);
    guest.game_selected = 1;
    guest.missing_files = 1;
    std::snprintf(guest.files_needed, sizeof guest.files_needed, "pkg/a");
    fake_.members = {member(0, "Host", 1, 1), guest, member(9, "High"), spec, in_range};
    m_.media_loaded = true;   // a game the host can play
    std::snprintf(m_.media_size_label, sizeof m_.media_size_label, "1 MB");
    LobbySnapshot s;
    np_lobby_snapshot(&m_, &fake_.cb, &s);
    EXPECT_EQ(s.capacity, 8);
    EXPECT_EQ(s.seated, 2);
    EXPECT_EQ(s.spectator_count, 2);
    EXPECT_FALSE(s.spectator_occupied[0]);
    EXPECT_TRUE(s.spectator_occupied[1]);
    EXPECT_STREQ(s.spectators[1].name, "Watcher");
    EXPECT_EQ(s.not_ready, 0);   // missing only files is not "not ready"
    EXPECT_EQ(s.missing_files_seats, 1);
    EXPECT_STREQ(s.missing_files_text, "Guest (pkg/a)");
    EXPECT_STREQ(np_lobby_play_blocker(s), "Waiting for every player to select the files this lobby's mods need");
}

TEST_F(NetplayViews, DroppingOnesOwnRowSwapsRequestsOrDoesNothing)
{
    fake_.room_max = 4;
    fake_.members = {member(0, "Host", 0, 1), member(1, "Me", 1, 0), member(2, "Other")};
    LobbySnapshot s;
    np_lobby_snapshot(&m_, &fake_.cb, &s);
    EXPECT_EQ(np_lobby_drop_action(s, 1, 2), LOBBY_DROP_SWAP);
    EXPECT_EQ(np_lobby_drop_action(s, 1, 3), LOBBY_DROP_REQUEST);
    EXPECT_EQ(np_lobby_drop_action(s, 1, 1), LOBBY_DROP_NOTHING);
    np_lobby_drop(&m_, &fake_.cb, s, 1, 2);
    np_lobby_drop(&m_, &fake_.cb, s, 1, 3);
    np_lobby_drop(&m_, &fake_.cb, s, 1, 1);
    EXPECT_EQ(fake_.last("seat_swap_request"), "2");
    EXPECT_EQ(fake_.last("seat_move_self"), "3");
    EXPECT_EQ(fake_.count("seat_swap_request") + fake_.count("seat_move_self") + fake_.count("move_member"), 2);

    np_lobby_keep_seat(&fake_.cb, 100.0);
    EXPECT_EQ(fake_.last("seat_swap_respond"), "0");
    EXPECT_TRUE(np_lobby_swap_auto_declined(129.0));
    EXPECT_FALSE(np_lobby_swap_auto_declined(130.5));
}

TEST_F(NetplayViews, LinkModeWithConsoleBEmptySaysSo)
{
    fake_.room_max = 4;
    fake_.lobby_kind = 1;
    fake_.members = {member(0, "Host", 1, 1), member(1, "Two"), member(3, "Four")};
    LobbySnapshot s;
    np_lobby_snapshot(&m_, &fake_.cb, &s);
    ASSERT_TRUE(s.link_mode);
    EXPECT_EQ(np_lobby_link_note(s), nullptr);   // seat 3 is taken
    fake_.members.pop_back();
    np_lobby_snapshot(&m_, &fake_.cb, &s);
    ASSERT_NE(np_lobby_link_note(s), nullptr);
    EXPECT_STREQ(np_lobby_link_note(s), "Console B is empty — the match will start as a standard 2-player race.");
}

namespace {
// The card actions the lobby asked of the host: its offers other than the
// per-frame "keep" (state -1), and the host's switch of guest cards.
std::vector<std::string> card_actions(const FakeNetplay& f)
{
    std::vector<std::string> out;
    for (const std::string& c : f.calls)
        if (c.rfind("set_memcard_slot2:", 0) == 0 ||
            (c.rfind("set_memcard_offer:", 0) == 0 && c.substr(c.size() - 3) != "|-1"))
            out.push_back(c);
    return out;
}
}  // namespace

TEST_F(NetplayViews, PlayerTwosMemoryCardIconSaysWhereTheCardStandsAndOnlyPlayerTwoOrTheHostSwitchIt)
{
    m_.profile = &kSystemProfilePsx;
    m_.media_loaded = true;   // a disc the player can launch: no "Game ROM needed" over the room
    std::snprintf(m_.media_size_label, sizeof m_.media_size_label, "650 MB");
    m_.disc_verdict = 1;
    fake_.in_lobby = 1;
    fake_.room_max = 3;
    enum Viewer { HOST, P2, OTHER };
    const struct {
        Viewer      viewer;
        int         capable, has, offered, allowed;
        bool        in, clickable;
        const char* tip;
        const char* click;   // what a click asks of the host ("" nothing)
    } cases[] = {
        {HOST, 1, 1, 1, 1, true, true,
         "P2's memory card is in: Bea brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
         "host's slot-2 card is not used.\nClick to turn it off.",
         "set_memcard_slot2:0"},
        {P2, 1, 1, 1, 1, true, true,
         "P2's memory card is in: Bea brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
         "host's slot-2 card is not used.\nClick to turn it off.",
         "set_memcard_offer:1|0"},
        {OTHER, 1, 1, 1, 1, true, false,
         "P2's memory card is in: Bea brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
         "host's slot-2 card is not used.",
         ""},
        {HOST, 0, 1, 1, 1, false, false, "Bea's launcher cannot bring a memory card (older build).", ""},
        {P2, 1, 1, 0, 1, false, true,
         "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for games like "
         "Brindlecard where each\nplayer duels from their own card). Click to turn it on.",
         "set_memcard_offer:1|1"},
        {HOST, 1, 1, 0, 1, false, false, "Bea has a memory card but has not offered it. Only Bea can turn\nthat on.",
         ""},
        {P2, 1, 0, 0, 1, false, false,
         "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.", ""},
        {HOST, 1, 0, 0, 1, false, false, "Bea has no slot-1 memory card to bring.", ""},
        {HOST, 1, 1, 1, 0, false, true,
         "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.\nClick to "
         "allow P2's card.",
         "set_memcard_slot2:1"},
        {P2, 1, 0, 0, 0, false, false,
         "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.", ""},
        {HOST, 0, 0, 0, 0, false, true, "Bea's launcher cannot bring a memory card (older build).",
         "set_memcard_slot2:1"},
    };
    auto body = [&] { draw_lobby(&m_, theme_); };
    auto lobby_frame = [&] {
        settings_probe_start();
        np_probe_start();
        frame(body);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        auto bea = member(1, "Bea", c.viewer == P2, 0);
        bea.card_offered = c.capable, bea.card_present = c.has, bea.card_slot2 = c.offered;
        fake_.members = {member(0, "Ana", c.viewer == HOST, 1), bea, member(2, "Cid", c.viewer == OTHER, 0)};
        fake_.is_host = c.viewer == HOST;
        fake_.guest_cards = c.allowed;
        fake_.calls.clear();
        lobby_frame();
        const SettingsProbeItem* icon = settings_probe_find("p2_memcard");
        ASSERT_NE(icon, nullptr);
        EXPECT_STREQ(icon->text, c.in ? "in" : "out");
        EXPECT_EQ(icon->enabled, c.clickable);
        EXPECT_STREQ(icon->tip, c.tip);
        EXPECT_EQ(has_text(*np_probe(), "P2 (Bea) brings their memory card — it is slot 2 for everyone this match."),
                  c.in);
        click_item(icon, lobby_frame);
        ImGui::GetIO().AddMousePosEvent(-1, -1);
        EXPECT_EQ(card_actions(fake_), c.click[0] != '\0' ? std::vector<std::string>{c.click} : std::vector<std::string>{});
    }

    // Only P2's row of a PlayStation room carries the icon, and only with the host's card slot.
    fake_.members[1].card_offered = fake_.members[1].card_present = fake_.members[1].card_slot2 = 1;
    fake_.drop("memcard_sharing");   // without the host's switch, guest cards are allowed
    lobby_frame();
    EXPECT_STREQ(settings_probe_find("p2_memcard")->text, "in");
    int icons = 0;
    for (int i = 0; i < settings_probe()->count; i++) icons += std::strcmp(settings_probe()->items[i].id, "p2_memcard") == 0;
    EXPECT_EQ(icons, 1);
    fake_.drop("set_memcard_offer");
    lobby_frame();
    EXPECT_EQ(settings_probe_find("p2_memcard"), nullptr);
    EXPECT_FALSE(has_text(*np_probe(), "P2 (Bea) brings their memory card — it is slot 2 for everyone this match."));
}

TEST_F(NetplayViews, GameRomNeededNamesTheFileThatIsNoRecognizedCopy)
{
    fake_.in_lobby = 1;
    fake_.members = {member(0, "Ana", 1, 1)};
    const char* wrong = "wrong.sfc is not a recognized copy of Netplay Test.";
    for (int i = 0; i < 2; i++) probe_frame(draw_lobby);
    EXPECT_TRUE(has_text(*np_probe(), "Every player runs the match from their own copy of Netplay Test. Select your ROM "
                                      "so the match can start."));
    EXPECT_FALSE(has_text(*np_probe(), wrong));   // nothing chosen yet
    m_.media_loaded = true;   // a file the model could not take as the game
    std::snprintf(m_.media_size_label, sizeof m_.media_size_label, "--");
    std::snprintf(m_.media_display_name, sizeof m_.media_display_name, "wrong.sfc");
    probe_frame(draw_lobby);
    EXPECT_TRUE(has_text(*np_probe(), wrong));
}

TEST_F(NetplayViews, ModFilesPopupReopensOnlyWhenTheListGrows)
{
    s_lobby_files_seen.clear();
    lobby_files_later();
    EXPECT_TRUE(lobby_files_note_key("p/f/a;"));
    lobby_files_later();
    EXPECT_FALSE(lobby_files_note_key("p/f/a;"));          // the same list stays dismissed
    EXPECT_TRUE(lobby_files_note_key("p/f/a;p/f/b;"));     // one to two reopens it
    lobby_files_later();
    EXPECT_FALSE(lobby_files_note_key("p/f/a;"));          // two to one does not
    EXPECT_FALSE(lobby_files_note_key(""));                // nothing missing: closed
}

TEST(LobbyMods, PlanRowsAndTheDownloadButton)
{
    MorvexLauncherCNetplayModOffer e{};
    std::snprintf(e.version, sizeof e.version, "1.2");
    std::snprintf(e.local_note, sizeof e.local_note, "targets another image");
    char out[256];
    lobby_plan_row_text(e, -2, out, sizeof out);
    EXPECT_STREQ(out, "1.2  — download failed");
    lobby_plan_row_text(e, -1, out, sizeof out);
    EXPECT_STREQ(out, "1.2  — targets another image");
    e.local_note[0] = '\0';
    lobby_plan_row_text(e, -1, out, sizeof out);
    EXPECT_STREQ(out, "1.2  — not installed");
    e.installed = e.builtin = 1;
    lobby_plan_row_text(e, 100, out, sizeof out);
    EXPECT_STREQ(out, "1.2  [built-in]");
    EXPECT_STREQ(lobby_download_label(1), "Download");
    EXPECT_STREQ(lobby_download_label(3), "Download All");
}

namespace {
MorvexLauncherCNetplayModOffer offer(const char* package, const char* name, const char* version, int installed)
{
    MorvexLauncherCNetplayModOffer e{};
    std::snprintf(e.package_id, sizeof e.package_id, "%s", package);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.version, sizeof e.version, "%s", version);
    e.installed = installed;
    return e;
}
}  // namespace

TEST_F(NetplayViews, AGuestsPlanRowsSayWhatTheirArrowFetchesOrThatThisBuildCannot)
{
    fake_mods::FakeModProvider mods;
    mods.features = {fake_mods::feature("heads", "a", "Big Heads"), fake_mods::feature("dbg", "hud", "Debug HUD")};
    mods.features[1].hidden = true;
    mods.hide_hidden = true;
    MorvexLauncherCModProvider table = mods.table();
    table.hide_hidden = 1;
    m_.info.mod_provider = &table;
    m_.np_lobby_mods_open = true;
    fake_.plan = {offer("heads", "Big Heads", "1.0", 1), offer("fog", "Fog Off", "2.1", 0),
                  offer("dbg", "Debug HUD", "0.1", 1), offer("music", "Music", "3.0", 0)};
    fake_.missing_mods = 2;
    fake_.download_state = {-1, -1, -1, 40};
    auto body = [&] { draw_lobby_mods_modal(&m_, theme_); };
    auto modal_frame = [&] {
        settings_probe_start();
        np_probe_start();
        frame(body);
    };
    for (int i = 0; i < 3; i++) modal_frame();   // the modal finds its size
    auto tip = [](const char* id) {
        const SettingsProbeItem* it = settings_probe_find(id);
        return it != nullptr ? std::string(it->tip) : std::string("(none)");
    };
    // This build's host offers no downloads: every arrow is dim and says so.
    ASSERT_NE(settings_probe_find("get:0"), nullptr);
    EXPECT_EQ(tip("get:0"), "Big Heads 1.0 cannot be downloaded from the host in this build");
    EXPECT_FALSE(settings_probe_find("get:0")->enabled);
    EXPECT_EQ(tip("get:1"), "Fog Off 2.1 cannot be downloaded from the host in this build");
    EXPECT_EQ(tip("get:2"), "(none)");   // an installed package kept out of sight has no row
    EXPECT_FALSE(has_text(*np_probe(), "Debug HUD"));
    EXPECT_EQ(tip("get:3"), "Downloading… 40%");
    EXPECT_TRUE(has_text(*np_probe(), "This build cannot download mods from the host yet. Install them yourself to "
                                      "play. You can stay in the lobby — the match simply will not start until every "
                                      "player has them."));
    click_item(settings_probe_find("get:1"), modal_frame);
    EXPECT_EQ(fake_.count("mod_download"), 0);

    fake_.transfer_available = 1;
    fake_.download_result = -2;
    modal_frame();
    EXPECT_EQ(tip("get:0"), "Get Big Heads 1.0 from the host again (replaces your copy — use this if the mod is not "
                            "working)");
    EXPECT_EQ(tip("get:1"), "Download Fog Off 2.1 from the host");
    EXPECT_TRUE(settings_probe_find("get:1")->enabled);
    click_item(settings_probe_find("get:1"), modal_frame);
    EXPECT_EQ(fake_.last("mod_download"), "1");
    EXPECT_STREQ(m_.mod_message, "Already downloading — let it finish, then get Fog Off.");
}

//---- the match settings -----------------------------------------------------------------------------------------------
TEST(LobbyMatch, DelayAndPredictionFollowTheHighestLatency)
{
    const struct {
        int  d;
        bool rollback;
        int  delay, prediction;
    } cases[] = {{50, true, 5, 9}, {200, true, 10, 14}, {0, true, 4, 8}, {49, true, 4, 8}, {34, false, 5, 0},
                 {1000, false, 20, 0}, {0, false, 4, 0}};
    for (const auto& c : cases) {
        const int delay = np_auto_input_delay(c.d, c.rollback);
        EXPECT_EQ(delay, c.delay) << c.d << c.rollback;
        if (c.rollback) {
            EXPECT_EQ(np_auto_input_prediction(delay), c.prediction) << c.d;
        }
    }
}

TEST_F(NetplayViews, PlaySendsTheDerivedSettingsAndTheFieldsClamp)
{
    fake_.is_host = 1;
    fake_.room_max = 2;
    fake_.members = {member(0, "Host", 1, 1, 1, -1), member(1, "Guest", 0, 0, 1, 50)};
    m_.np_rollback = true;
    np_lobby_play(&m_);
    EXPECT_EQ(fake_.last("set_input_delay"), "5");
    EXPECT_EQ(fake_.last("set_input_prediction"), "9");
    EXPECT_EQ(fake_.count("request_start"), 1);
    EXPECT_STREQ(m_.np_lobby_message, "Starting match…");
    // Rollback off: no prediction is sent.
    fake_.calls.clear();
    m_.np_rollback = false;
    fake_.members[1].latency_ms = 34;
    np_lobby_play(&m_);
    EXPECT_EQ(fake_.last("set_input_delay"), "5");
    EXPECT_EQ(fake_.count("set_input_prediction"), 0);
    fake_.start_result = -1;
    np_lobby_play(&m_);
    EXPECT_STREQ(m_.np_lobby_message, "Could not start lobby (need at least two players, or server rejected start).");

    const struct {
        bool delay;
        int  typed;
        const char* sent;
    } fields[] = {{true, 1, "2"}, {true, 25, "20"}, {false, 17, "16"}, {false, 1, "2"}};
    for (const auto& f : fields) {
        if (f.delay) {
            np_lobby_set_delay(&m_, f.typed);
            EXPECT_EQ(fake_.last("set_input_delay"), f.sent) << f.typed;
        } else {
            np_lobby_set_prediction(&m_, f.typed);
            EXPECT_EQ(fake_.last("set_input_prediction"), f.sent) << f.typed;
        }
    }
}

TEST_F(NetplayViews, AGuestFollowsTheHostsValuesEveryFrame)
{
    fake_.delay = 9;
    np_lobby_sync_settings(&m_, &fake_.cb, false);
    EXPECT_EQ(m_.np_input_delay, 9);
    fake_.delay = 30;
    fake_.prediction = 1;
    np_lobby_sync_settings(&m_, &fake_.cb, false);
    EXPECT_EQ(m_.np_input_delay, 20);
    EXPECT_EQ(m_.np_input_prediction, 2);
}

TEST_F(NetplayViews, OneSeatedPlayerKeepsPlayDisabled)
{
    fake_.is_host = 1;
    fake_.in_lobby = 1;
    fake_.room_max = 2;
    fake_.members = {member(0, "Host", 1, 1, 1)};
    m_.view = 7;
    np_probe_start();
    frame([&] { draw_lobby_footer(&m_, theme_, 0, 800, 1100); });
    const NpProbeButton* play = button(*np_probe(), "PLAY");
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->enabled);
    EXPECT_TRUE(has_text(*np_probe(), "Waiting for another player to join"));
}

//---- the netplay footer --------------------------------------------------------------------------------------------
TEST_F(NetplayViews, TheNarrowFooterFoldsIntoActionsAndAutomatchShowsItsQueue)
{
    m_.view = 3;
    m_.np_tab = 2;
    np_probe_start();
    frame([&] { draw_netplay_footer(&m_, theme_, 0, 800, 700); });
    EXPECT_NE(button(*np_probe(), "Actions##np_footer"), nullptr);
    fake_.automatch_available = 1;
    fake_.automatch_state = 1;
    fake_.automatch_secs = 65;
    np_probe_start();
    frame([&] { draw_netplay_footer(&m_, theme_, 0, 800, 1000); });
    char label[80];
    EXPECT_TRUE(np_automatch_label(&m_, label, sizeof label));
    EXPECT_STREQ(label, "\xE2\x9A\xA1 Queued 1:05");   // emoji mapping is off without the view loop
    const NpProbeButton* am = button(*np_probe(), label);
    ASSERT_NE(am, nullptr) << label;
    EXPECT_TRUE(am->enabled);
    fake_.automatch_state = 2;
    EXPECT_FALSE(np_automatch_label(&m_, label, sizeof label));
}

TEST_F(NetplayViews, RemoveInTheModerationListRewritesTheFile)
{
    morvex_moderation_set("acct-1", "Eve", 1);
    morvex_moderation_set("acct-2", "Max", 2);
    m_.np_moderation_open = true;
    for (int i = 0; i < 2; i++) probe_frame(draw_netplay_shell_modals);
    const NpProbeButton* remove = button(*np_probe(), "Remove");
    ASSERT_NE(remove, nullptr);
    const float x = remove->x, y = remove->y;
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    probe_frame(draw_netplay_shell_modals);
    io.AddMouseButtonEvent(0, true);
    probe_frame(draw_netplay_shell_modals);
    io.AddMouseButtonEvent(0, false);
    probe_frame(draw_netplay_shell_modals);
    EXPECT_EQ(morvex_moderation_count(), 1);
    const std::string text = slurp(dir_ / "moderation.ini");
    EXPECT_EQ(text.find("acct-1"), std::string::npos) << text;
    EXPECT_NE(text.find("acct-2 = Max"), std::string::npos) << text;
}

TEST_F(NetplayViews, ThePlayerMenuDisablesIgnoreOnABlockedPlayerAndSaysWhy)
{
    m_.np_tab = 2;
    morvex_moderation_set("acct-Eve", "Eve", 2);
    auto menu = [&](bool open) {
        frame([&] {
            ImGui::TextUnformatted("Eve");
            if (open) ImGui::OpenPopup("##player_menu");
            np_player_menu(&m_, theme_, "acct-Eve", "Eve", "msg-1");
        });
    };
    menu(true);
    np_probe_start();
    menu(false);
    const NpProbeButton* ignore = button(*np_probe(), "Ignore Player");
    const NpProbeButton* block = button(*np_probe(), "Block Player");
    ASSERT_NE(ignore, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(ignore->enabled);
    EXPECT_TRUE(block->enabled);
    // Outside the online tab there is no menu at all.
    m_.np_tab = 1;
    menu(true);
    np_probe_start();
    menu(false);
    EXPECT_EQ(button(*np_probe(), "Ignore Player"), nullptr);
}

//---- the netplay header and the automatch button ----------------------------------------------------------------
TEST_F(NetplayViews, TheLobbyHeaderCountsTheListedEnabledMods)
{
    char out[256];
    lobby_header_mods_text(&m_, out, sizeof out);
    EXPECT_STREQ(out, "LOBBY");   // no mod provider
    fake_mods::FakeModProvider mods;
    mods.features = {fake_mods::feature("p", "a", "Big Heads"), fake_mods::feature("p", "b", "Fog Off"),
                     fake_mods::feature("p", "c", "Debug HUD")};
    mods.features[2].hidden = true;
    MorvexLauncherCModProvider table = mods.table();
    m_.info.mod_provider = &table;
    const struct {
        bool        a, b, c, hide_hidden;
        const char* want;
    } cases[] = {{false, false, false, false, "Mods: vanilla match"},
                 {true, false, false, false, "Mods: Big Heads"},
                 {true, true, true, false, "Mods: Big Heads +2 more"},
                 {true, true, true, true, "Mods: Big Heads +1 more"},   // the concealed one is not counted
                 {false, false, true, true, "Mods: vanilla match"}};
    for (const auto& c : cases) {
        mods.features[0].enabled = c.a;
        mods.features[1].enabled = c.b;
        mods.features[2].enabled = c.c;
        table.hide_hidden = c.hide_hidden ? 1 : 0;
        lobby_header_mods_text(&m_, out, sizeof out);
        EXPECT_STREQ(out, c.want);
    }
}

TEST_F(NetplayViews, TheLobbyListHeaderShowsThePlayerNameOrAsksForOne)
{
    auto shell = [&] {
        np_probe_start();
        ImGui::NewFrame();
        draw_ui(&m_, theme_, 1100);
        ImGui::Render();
        return *np_probe();
    };
    for (int view : {3, 8}) {
        m_.view = view;
        std::snprintf(m_.settings.netplay_name, sizeof m_.settings.netplay_name, "Ana");
        const NpProbe named = shell();
        EXPECT_NE(button(named, "Ana"), nullptr) << view;
        EXPECT_EQ(button(named, "Set player name"), nullptr) << view;
        m_.settings.netplay_name[0] = '\0';
        const NpProbe unnamed = shell();
        const NpProbeButton* ask = button(unnamed, "Set player name");
        ASSERT_NE(ask, nullptr) << view;
        // A click on it opens the name dialog.
        m_.np_name_modal_open = false;
        ImGuiIO& io = ImGui::GetIO();
        for (int f = 0; f < 4; f++) {
            if (f == 1) io.AddMousePosEvent(ask->x, ask->y);
            if (f == 2) io.AddMouseButtonEvent(0, true);
            if (f == 3) io.AddMouseButtonEvent(0, false);
            shell();
            if (m_.np_name_modal_open) break;
        }
        EXPECT_TRUE(m_.np_name_modal_open) << view;
        m_.np_name_modal_open = false;
        m_.np_name_prompted = true;
    }
}

TEST_F(NetplayViews, AutomatchShowsWhoIsWaitingAndSaysWhyItIsOff)
{
    m_.view = 3;
    m_.np_tab = 2;
    fake_.automatch_available = 1;
    fake_.automatch_state = 1;
    fake_.automatch_secs = 65;
    fake_.automatch_pool = 3;
    np_probe_start();
    frame([&] { draw_netplay_footer(&m_, theme_, 0, 800, 1000); });
    EXPECT_TRUE(has_text(*np_probe(), "3 waiting"));
    fake_.automatch_state = 0;
    np_probe_start();
    frame([&] { draw_netplay_footer(&m_, theme_, 0, 800, 1000); });
    EXPECT_FALSE(has_text(*np_probe(), "3 waiting"));

    const struct {
        int         available, state, pool;
        const char* want;
    } cases[] = {{1, 0, 0, "Queue for a match against anyone else waiting"},
                 {1, 1, 0, "Nobody else is waiting yet - click to leave"},
                 {1, 1, 2, "Others are waiting in this queue - click to leave"},
                 {1, 2, 0, "Answer the match offer to continue"},
                 {0, 0, 0, "This lobby server does not offer automatch"}};
    for (const auto& c : cases) {
        fake_.automatch_available = c.available;
        fake_.automatch_state = c.state;
        fake_.automatch_pool = c.pool;
        EXPECT_STREQ(np_automatch_tip(&fake_.cb), c.want);
    }
    EXPECT_STREQ(np_automatch_tip(nullptr), "This build has no automatch support yet");
    fake_.cb.automatch_available = nullptr;
    EXPECT_STREQ(np_automatch_tip(&fake_.cb), "This build has no automatch support yet");
}

namespace {
std::vector<std::string> s_lobby_dialog_titles;
int  lobby_dialog_available() { return 1; }
int  lobby_dialog_show(LauncherDialogKind, const char* title, const char*, const char* const*, int, const char*, char*,
                       size_t)
{
    s_lobby_dialog_titles.push_back(title != nullptr ? title : "");
    return 0;   // cancelled
}
void lobby_dialog_warn(const char*, const char*) {}
const LauncherDialogBackend kLobbyDialog = {lobby_dialog_available, lobby_dialog_show, lobby_dialog_warn};

// The checkbox of the feature at provider index i in the host's list.
ImGuiID lobby_feature_checkbox(int i)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "##lobby_mod_list") != nullptr)
            return ImHashStr("##en", 0, ImHashData(&i, sizeof i, w->ID));
    return 0;
}
}  // namespace

TEST_F(NetplayViews, TheHostsLobbyModsListOnlyListedFeaturesAndSwitchingOneAsksForItsFiles)
{
    launcher_dialogs_set_backend(&kLobbyDialog);
    s_lobby_dialog_titles.clear();
    fake_.is_host = 1;
    fake_mods::FakeModProvider mods;
    mods.packages = {fake_mods::package("p", "Party Pack")};
    MorvexLauncherCModProvider table = mods.table();
    m_.info.mod_provider = &table;
    m_.np_lobby_mods_open = true;
    auto draw = [](LauncherModel* m, const LauncherTheme& th) { draw_lobby_mods_modal(m, th); };
    probe_frame(draw);
    EXPECT_TRUE(has_text(probe_frame(draw), "No mod features installed."));

    mods.features = {fake_mods::feature("p", "a", "Big Heads"), fake_mods::feature("p", "b", "Debug HUD")};
    mods.features[1].hidden = true;   // hidden and off: not listed
    fake_mods::Resource r;
    r.package = "p";
    r.feature = "a";
    r.id = "disc";
    r.label = "Other game's disc";
    r.required = true;
    mods.resources = {r};
    static std::vector<std::string> announced;
    announced.clear();
    fake_.cb.mod_offer_changed = [](MorvexNetUser) { announced.push_back("changed"); };
    const NpProbe& off = probe_frame(draw);
    EXPECT_TRUE(has_text(off, "Big Heads"));
    EXPECT_FALSE(has_text(off, "Debug HUD"));
    EXPECT_TRUE(has_text(off, "No mods enabled — vanilla match."));

    ImGui::ActivateItemByID(lobby_feature_checkbox(0));
    for (int f = 0; f < 2; f++) probe_frame(draw);
    EXPECT_EQ(mods.calls, (std::vector<std::string>{"feature_enable p/a 1"}));
    EXPECT_EQ(announced, (std::vector<std::string>{"changed"}));
    EXPECT_EQ(s_lobby_dialog_titles, (std::vector<std::string>{"Other game's disc"}));
    EXPECT_FALSE(has_text(probe_frame(draw), "No mods enabled — vanilla match."));

    // A switch the provider refuses leaves its reason and announces nothing.
    mods.fail_call = "feature_enable";
    ImGui::ActivateItemByID(lobby_feature_checkbox(0));
    for (int f = 0; f < 2; f++) probe_frame(draw);
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_STREQ(m_.mod_message, "feature_enable failed");
    launcher_dialogs_set_backend(nullptr);
}
