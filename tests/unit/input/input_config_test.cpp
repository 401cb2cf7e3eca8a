// input_config_test.cpp - input.ini: the created file, source lists, the
// [controller] and [mapping] rules, per-GUID maps and the device text.
#include "input_test_support.h"

using namespace input_test;

namespace {

using Src = PsxButtonSource;
// An expected source reads as a kind and an SDL button or axis number: {B, 0} is the south button,
// and {AN, 1} is the left stick pushed up, since SDL's y axes grow downwards.
constexpr int32_t B = PSX_SOURCE_BUTTON, AP = PSX_SOURCE_AXIS_POSITIVE, AN = PSX_SOURCE_AXIS_NEGATIVE;

class InputConfig : public InputFixture {
protected:
    // The name must match exactly, case included. An unknown name is recorded as a failure and the
    // first row is returned, because the reference has to refer to something while the test goes
    // on.
    const PsxButtonMap& row(const char* name, const PsxControllerMap& m = controller_map)
    {
        for (const PsxButtonMap& r : m)
            if (std::strcmp(r.name, name) == 0) return r;
        ADD_FAILURE() << "no row " << name;
        return m[0];
    }
    // Despite its name, load_defaults reads whatever files the folder holds, so the text has to be
    // written first.
    void load(const std::string& ini)
    {
        write_file(dir_ / "input.ini", ini);
        load_defaults();
    }
};

TEST_F(InputConfig, MissingFileIsCreatedByteForByteAndDefaultsApply)
{
    // Row 4 is cross. This check has to come before load_defaults, while the fixture has only
    // reset the slots.
    EXPECT_TRUE(controller_map[4].sources.empty()) << "no sources before the file is read";
    load_defaults();
    EXPECT_EQ(slurp(dir_ / "input.ini"), golden("input.ini"));
    EXPECT_EQ(row("cross").sources, (std::vector<Src>{{B, 0}}));
    EXPECT_EQ(row("l2").sources, (std::vector<Src>{{AP, 4}}));
    EXPECT_EQ(row("ls_up").sources, (std::vector<Src>{{AN, 1}}));
    EXPECT_EQ(row("ls_up").alias_mask, 0x0010);
    // The keyboard binds come from the same folder.
    EXPECT_EQ(psx_keybinds_path(), dir_ / "keybinds.ini");
    EXPECT_TRUE(fs::exists(dir_ / "keybinds.ini"));
}

TEST_F(InputConfig, SourceListTable)
{
    // Entries are split at commas, trimmed and matched in any case; order and repeats are kept, so
    // "a, a" gives {B, 0} twice. A trigger without a sign counts as positive: rt is {AP, 5}.
    const struct {
        const char* text;
        std::vector<Src> want;
    } cases[] = {
        {"a, disabled, b", {{B, 0}, {B, 1}}},
        {"", {}},
        {"none", {}},
        {"lefttrigger-", {{AN, 4}}},
        {"lefttrigger+, rt", {{AP, 4}, {AP, 5}}},
        {"leftx", {}},                            // a stick axis needs its sign
        {"leftx+", {{AP, 0}}},
        {"a+", {{B, 0}}},                          // the sign goes, "a" remains
        {"+", {}},
        {" LB , DpadUp,lsup,rsright ", {{B, 9}, {B, 11}, {AN, 1}, {AP, 2}}},
        {"misc1, paddle1, lefty-, nonsense, a, a", {{B, SDL_GAMEPAD_BUTTON_MISC1}, {B, SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1}, {AN, 1}, {B, 0}, {B, 0}}},
        {"lefty\xE2\x88\x92", {}},                // the Unicode minus is no sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_source_list(c.text), c.want);
    }
}

TEST_F(InputConfig, MappingRowsControllerKeysAndComments)
{
    // Section and key names match in any case and with blanks inside the brackets. Had "enabled =
    // maybe" counted as off, cross would be empty below.
    load("; comment\n"
         "[ Controller ]\n"
         "enabled = maybe   # unchanged\n"
         "deadzone = 99999\n"
         "\n"
         "[mapping]\n"
         "CROSS = a, disabled, b\n"
         "circle =\n"
         "square = none\n"
         "nosuchrow = a\n"
         "line without equals\n"
         "[other]\n"
         "triangle = b\n");
    EXPECT_EQ(controller_deadzone, 32767);
    EXPECT_EQ(row("cross").sources, (std::vector<Src>{{B, 0}, {B, 1}}));
    // An empty value unmaps a row just as none does; neither falls back to the default.
    EXPECT_TRUE(row("circle").sources.empty());
    EXPECT_TRUE(row("square").sources.empty());
    EXPECT_EQ(row("triangle").sources, (std::vector<Src>{{B, 3}})) << "keys of other sections are ignored";

    load("[controller]\ndeadzone = -5\n");
    EXPECT_EQ(controller_deadzone, 0);
    load("[controller]\ndeadzone = many\n");
    EXPECT_EQ(controller_deadzone, 0) << "a value that is not a number reads as 0";
}

// A row naming only sources nothing knows keeps the mapping it had (the
// default, or [mapping]'s in a per-device map) and says so with its line.
TEST_F(InputConfig, UnknownSourceNamesKeepTheRowsMapping)
{
    ::testing::internal::CaptureStderr();
    load("[mapping]\ncross = nosuch\ncircle = x, bogus\nsquare = none\n[mapping.0300abcd]\ncross = y\ntriangle = zz\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(row("cross").sources, (std::vector<Src>{{B, 0}}));
    EXPECT_EQ(row("circle").sources, (std::vector<Src>{{B, 2}}));
    EXPECT_TRUE(row("square").sources.empty()) << "none is understood: unmapped on purpose";
    const PsxControllerMap& dev = controller_maps_by_guid.at("0300abcd");
    EXPECT_EQ(row("cross", dev).sources, (std::vector<Src>{{B, 3}}));
    EXPECT_EQ(row("triangle", dev).sources, (std::vector<Src>{{B, 3}}));
    const std::string file = (dir_ / "input.ini").string();
    EXPECT_EQ(err, "vandrosel input: " + file + " line 2: no gamepad source is named \"nosuch\"; cross keeps its mapping\n"
                   "vandrosel input: " + file + " line 3: no gamepad source is named \"bogus\"; circle uses the others\n"
                   "vandrosel input: " + file + " line 7: no gamepad source is named \"zz\"; triangle keeps its mapping\n");
}

TEST_F(InputConfig, PerGuidMapsCopyTheDefaultMapWhenFirstMet)
{
    // The header [mapping.ABCD] copies the default map as it stands there, with cross at {B, 2},
    // and files it under the lower-case GUID. The later "cross = b" changes only the default map.
    load("[mapping]\ncross = x\n"
         "[mapping.ABCD]\ncircle = y\n"
         "[mapping]\ncross = b\n"
         "[mapping.]\nsquare = a\n");
    ASSERT_EQ(controller_maps_by_guid.size(), 1u);
    const PsxControllerMap& m = controller_maps_by_guid.at("abcd");
    EXPECT_EQ(row("cross", m).sources, (std::vector<Src>{{B, 2}})) << "copied before the later [mapping]";
    EXPECT_EQ(row("circle", m).sources, (std::vector<Src>{{B, 3}}));
    EXPECT_EQ(row("cross").sources, (std::vector<Src>{{B, 1}}));
    EXPECT_EQ(row("square").sources, (std::vector<Src>{{B, 2}})) << "[mapping.] edits no map";

    PlayerInput p;
    std::snprintf(p.guid, sizeof p.guid, "abcd");
    // Addresses are compared, so the lookup has to return the stored map itself. An empty or
    // unknown GUID falls back to controller_map.
    EXPECT_EQ(&controller_map_for(p), &m);
    p.guid[0] = '\0';
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    std::snprintf(p.guid, sizeof p.guid, "ffff");
    EXPECT_EQ(&controller_map_for(p), &controller_map);
}

TEST_F(InputConfig, PerGuidMapsAreBounded)
{
    std::string ini;
    // With a limit of 256, g0 to g255 get a map and the 44 sections from g256 on do not; a single
    // message covers them all.
    for (int i = 0; i < 300; i++) ini += "[mapping.g" + std::to_string(i) + "]\ncross = x\n";
    write_file(dir_ / "input.ini", ini + "[mapping.g0]\ncircle = y\n");
    ::testing::internal::CaptureStderr();
    load_defaults();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(controller_maps_by_guid.size(), 256u);
    EXPECT_EQ(controller_maps_by_guid.count("g299"), 0u);
    EXPECT_EQ(row("circle", controller_maps_by_guid.at("g0")).sources, (std::vector<Src>{{B, 3}}))
        << "a map already kept is still edited";
    EXPECT_EQ(err, "vandrosel input: input.ini has more than 256 [mapping.<guid>] sections; the later ones are ignored\n");
}

TEST_F(InputConfig, EnabledOffEmptiesEveryMapIncludingPerGuid)
{
    // The switch comes before the per-GUID section, yet that map must end up empty too, even with
    // its own cross row.
    load("[controller]\nenabled = OFF\n[mapping.abcd]\ncross = x\n");
    for (const PsxButtonMap& r : controller_map) EXPECT_TRUE(r.sources.empty()) << r.name;
    for (const PsxButtonMap& r : controller_maps_by_guid.at("abcd")) EXPECT_TRUE(r.sources.empty()) << r.name;
    // The last enabled line wins, and this load has to refill the maps that the one before
    // emptied.
    load("[controller]\nenabled = off\nenabled = yes\n");
    EXPECT_FALSE(controller_map[0].sources.empty());
}

TEST_F(InputConfig, AnUnreadableFileKeepsDefaultsAndIsNotReplaced)
{
    const std::string mine = "[mapping]\ncross = y\n";
    write_file(dir_ / "input.ini", mine);
    fs::permissions(dir_ / "input.ini", fs::perms::none);
    // Root can read the file whatever its permission bits, so for root the lambda runs in a forked
    // child. Loading and checking both belong inside it, because only the child's exit code comes
    // back, not its tables.
    as_unprivileged_user(dir_.path(), dir_ / "input.ini", [&] {
        load_defaults();
        return controller_map[4].sources == std::vector<Src>{{B, 0}};
    });
    fs::permissions(dir_ / "input.ini", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(slurp(dir_ / "input.ini"), mine);
}

TEST_F(InputConfig, DeviceTextChoosesTheSlotKind)
{
    // This string must outlive the table, which holds a pointer to its text.
    const std::string fifty(50, 'g');
    // Text that is no keyword is taken as a GUID, trimmed, cut to 39 characters and with its case
    // kept. "auto" and "controller" leave the GUID empty.
    const struct {
        const char* text;
        uint32_t kind;
        std::string guid;
    } cases[] = {
        {"Keyboard ", PLAYER_KIND_KEYBOARD, ""},
        {"", PLAYER_KIND_NONE, ""},
        {" NONE", PLAYER_KIND_NONE, ""},
        {"Auto", PLAYER_KIND_GAMEPAD, ""},
        {"controller", PLAYER_KIND_GAMEPAD, ""},
        {" 030000005E04 ", PLAYER_KIND_GAMEPAD, "030000005E04"},
        {fifty.c_str(), PLAYER_KIND_GAMEPAD, fifty.substr(0, 39)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        set_player_device(c.text, PLAYER_MODE_DIGITAL);
        EXPECT_EQ(g_players[0].kind, c.kind);
        EXPECT_EQ(std::string(g_players[0].guid), c.guid);
        EXPECT_EQ(g_players[0].mode, PLAYER_MODE_DIGITAL);
    }
}

}  // namespace
