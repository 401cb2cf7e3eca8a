// plugins_test.cpp - the plug-in registries: callback slots, hook lists and
// their address rules, the override marker, resolvers and preparers, the
// channel names, and the audit of registered ids against manifests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_plugins.h"
#include "mods_test_support.h"
#include "psx_mod_api.h"
#include "psx_mod_resolution.h"

using namespace VandroselV4;
using namespace mods_test;

// Declared by hand, with C linkage to match the C source file. The linker does not compare
// parameter types, so a change to the signature there must be repeated here.
extern "C" int mod_api_c_register(const char* id, void (*fn)(void));   // mod_api_c_test.c

namespace {

// Two callbacks, so that a second registration can offer a different function from the first.
void cb_a() {}
void cb_b() {}
void pcm(int16_t*, uint32_t) {}
void on_entry(CPUState*, uint32_t) {}
int32_t on_filter(CPUState*, uint32_t) { return 0; }
uint32_t on_address(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a; }

// The top six bits of 0x8C820010 are 0x23, the LW opcode. The hook rules below need one word that
// accesses memory and one that does not.
constexpr uint32_t kLw = 0x8C820010u;    // lw v0, 16(a0)
constexpr uint32_t kAddiu = 0x24420001u;   // addiu v0, v0, 1 (opcode 0x09)

// The registries outlive a single test, so every test using this fixture starts from empty ones,
// and would otherwise be refused ids that an earlier test had taken.
class Plugins : public testing::Test {
protected:
    void SetUp() override
    {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        mod_clear_media_preparers_for_tests();
    }
    // Clearing again afterwards keeps these callbacks from reaching tests in the same program that
    // do not use the fixture.
    void TearDown() override { SetUp(); }
};

}  // namespace

TEST_F(Plugins, CallbackSlotsTakeOneCallbackPerKind)
{
    EXPECT_TRUE(mod_register_activation_plugin("p.one", cb_a));
    EXPECT_FALSE(mod_register_activation_plugin("p.one", cb_b));   // the first stays
    EXPECT_TRUE(mod_register_vblank_plugin("p.one", cb_b));         // another kind, same id
    EXPECT_TRUE(mod_register_pcm_plugin("p.one", pcm));
    EXPECT_EQ(mod_pcm_callback("p.one"), &pcm);
    EXPECT_EQ(mod_pcm_callback("p.none"), nullptr);
    // The C entry points report the same outcomes as 1 and 0 instead of true and false.
    EXPECT_EQ(psx_mod_register_savestate_plugin("p.one", cb_a), 1);
    EXPECT_EQ(psx_mod_register_savestate_plugin("p.one", cb_a), 0);
    // No session reset is registered for p.one yet, so the null callback is the reason for the
    // refusal, not a slot already in use.
    EXPECT_FALSE(mod_register_session_reset_plugin("p.one", nullptr));

    // The callbacks are plain function pointers, so the lambdas cannot capture and have to count
    // in a static. A static keeps its value when the test is repeated in one process, hence the
    // reset on the next line.
    static int calls;
    calls = 0;
    ASSERT_TRUE(mod_register_activation_plugin("p.two", [] { calls += 1; }));
    mod_invoke_activation_plugin("p.two");
    mod_invoke_activation_plugin("p.missing");
    mod_invoke_vblank_plugin("p.two");   // no vblank callback: nothing runs
    // Only the first of the three invocations counts; an unknown id and an id without that kind of
    // callback are both ignored silently.
    EXPECT_EQ(calls, 1);

    // Session resets run in ascending id order.
    static std::string order;
    order.clear();
    // z.last is registered before a.first on purpose: running in registration order would give
    // "za".
    ASSERT_TRUE(mod_register_session_reset_plugin("z.last", [] { order += "z"; }));
    ASSERT_TRUE(mod_register_session_reset_plugin("a.first", [] { order += "a"; }));
    mod_reset_plugin_sessions();
    EXPECT_EQ(order, "az");
    // p.one holds callbacks of four kinds but is listed once, and the list is sorted whatever the
    // order of registration.
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"a.first", "p.one", "p.two", "z.last"}));
}

TEST_F(Plugins, BadIdsLeaveNoEntry)
{
    const std::string long_id(97, 'a');
    // A capital letter, a dot at either end, 97 characters and no characters at all are refused by
    // every kind of registration.
    for (const std::string& id : {std::string("Upper"), std::string(".lead"), std::string("trail."), long_id,
                                  std::string("")}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(mod_register_activation_plugin(id, cb_a));
        EXPECT_FALSE(mod_register_function_entry_plugin(id, 0x80010000u, on_entry));
        // The guest address is one that HookRegistrationRules sees accepted with a good id, so the
        // id is what is refused here.
        EXPECT_FALSE(mod_register_guest_function_plugin(id, 0x8F000000u, on_entry));
        EXPECT_FALSE(mod_register_instruction_plugin(id, 0x80010000u, kLw, on_entry));
        EXPECT_FALSE(mod_register_memory_address_plugin(id, 0x80010000u, kLw, on_address));
        EXPECT_FALSE(mod_register_function_override_marker(id));
        // A registration that created its entry first and checked the id afterwards would leave an
        // empty record, which shows up here or in the id list below.
        EXPECT_FALSE(mod_plugin_registered(id));
    }
    // A C caller can pass a null id, which has no std::string equivalent; the answer is 0 and, as
    // the list shows, no entry.
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, cb_a), 0);
    EXPECT_EQ(psx_mod_register_pcm_plugin(nullptr, pcm), 0);
    EXPECT_TRUE(mod_registered_plugin_ids().empty());
    // Together with the 97-character id above, this pins both sides of the length limit.
    EXPECT_TRUE(mod_register_activation_plugin(std::string(96, 'a'), cb_a));   // 96 is the longest
    // The header compiles as C and its entry points link from C.
    EXPECT_EQ(mod_api_c_register("c.plugin", cb_a), 1);
    EXPECT_TRUE(mod_plugin_registered("c.plugin"));
}

TEST_F(Plugins, HookRegistrationRules)
{
    // The rows run from top to bottom against the same registries, and many results depend on what
    // an earlier row registered. Moving, removing or inserting a row can change later outcomes.
    // Addresses are compared without their segment bits: 0x8F000000, 0x0F000000 and 0xAF000000 all
    // mean physical 0x0F000000.
    const struct {
        const char* why;
        // A function pointer delays each registration until the loop reaches its row; calling
        // directly in the table would lose the label and the expected value beside it.
        bool (*reg)();
        bool ok;
    } rows[] = {
        {"guest function at the window's first word, KSEG0", [] { return mod_register_guest_function_plugin("g.one", 0x8F000000u, on_entry); }, true},
        {"the same physical word through KUSEG, another plug-in", [] { return mod_register_guest_function_plugin("g.two", 0x0F000000u, on_entry); }, false},
        {"the same physical word through KSEG1, the owner", [] { return mod_register_guest_function_plugin("g.one", 0xAF000000u, on_entry); }, false},
        {"guest function below the window", [] { return mod_register_guest_function_plugin("g.two", 0x8EFFFFFCu, on_entry); }, false},
        {"guest function not a multiple of 4", [] { return mod_register_guest_function_plugin("g.two", 0x8F000002u, on_entry); }, false},
        {"guest function above 0xBFFFFFFF", [] { return mod_register_guest_function_plugin("g.two", 0xCF000000u, on_entry); }, false},
        {"guest function, last word of the window, KSEG1", [] { return mod_register_guest_function_plugin("g.two", 0xAFFFFFFCu, on_entry); }, true},
        {"entry hook", [] { return mod_register_function_entry_plugin("h.one", 0x80010000u, on_entry); }, true},
        {"filter of the same plug-in, other segment bits", [] { return mod_register_function_filter_plugin("h.one", 0x00010000u, on_filter); }, false},
        {"the same filter, another plug-in", [] { return mod_register_function_filter_plugin("h.two", 0x00010000u, on_filter); }, true},
        {"entry hook at address 0", [] { return mod_register_function_entry_plugin("h.two", 0, on_entry); }, false},
        {"filter without a callback", [] { return mod_register_function_filter_plugin("h.two", 0x80020000u, nullptr); }, false},
        {"memory-address hook, arithmetic opcode 0x09", [] { return mod_register_memory_address_plugin("m.one", 0x80030000u, kAddiu, on_address); }, false},
        {"memory-address hook, LW in main RAM", [] { return mod_register_memory_address_plugin("m.one", 0x80030000u, kLw, on_address); }, true},
        {"memory-address hook, same site and word again", [] { return mod_register_memory_address_plugin("m.one", 0x00030000u, kLw, on_address); }, false},
        {"memory-address hook, same site, another load word", [] { return mod_register_memory_address_plugin("m.one", 0x80030000u, 0x8C830000u, on_address); }, true},
        {"memory-address hook at physical 8 MiB", [] { return mod_register_memory_address_plugin("m.one", 0x80800000u, kLw, on_address); }, false},
        {"memory-address hook in the I/O region", [] { return mod_register_memory_address_plugin("m.one", 0x1F801070u, kLw, on_address); }, false},
        {"instruction hook where a memory-address hook is", [] { return mod_register_instruction_plugin("m.one", 0x80030000u, kLw, on_entry); }, false},
        {"instruction hook first", [] { return mod_register_instruction_plugin("m.two", 0x80040000u, kLw, on_entry); }, true},
        {"then a memory-address hook at that site", [] { return mod_register_memory_address_plugin("m.two", 0xA0040000u, kLw, on_address); }, true},
        {"instruction hook not word-aligned", [] { return mod_register_instruction_plugin("m.two", 0x80040002u, kLw, on_entry); }, false},
        {"instruction hook above 0xBFFFFFFF", [] { return mod_register_instruction_plugin("m.two", 0xC0040000u, kLw, on_entry); }, false},
    };
    // A failed row does not stop the loop, so one wrong result can bring further failures in rows
    // that build on it; look at the first one reported.
    for (const auto& r : rows) EXPECT_EQ(r.reg(), r.ok) << r.why;

    // Guest functions store the physical address; entry hooks keep it as given.
    const auto guests = mod_guest_functions("g.one");
    // g.one tried twice for the same physical word, and the refused attempt must not add a second
    // record.
    ASSERT_EQ(guests.size(), 1u);
    EXPECT_EQ(guests[0].address, 0x0F000000u);
    // 0xAFFFFFFC without its segment bits is 0x0FFFFFFC, the last word of the window. The refused
    // attempts of g.two left nothing in front of it.
    EXPECT_EQ(mod_guest_functions("g.two")[0].address, 0x0FFFFFFCu);
    // Of three attempts by h.two only the filter was accepted; address 0 and the null callback
    // left no record.
    ASSERT_EQ(mod_function_entry_hooks("h.two").size(), 1u);
    EXPECT_EQ(mod_function_entry_hooks("h.two")[0].address, 0x00010000u);
    // Filters come back in the same list as entry callbacks, in a field of their own. That fits
    // the row where h.one may not add a filter at the address of its entry hook.
    EXPECT_EQ(mod_function_entry_hooks("h.two")[0].filter, &on_filter);
    // Instruction hooks keep registration order and the kind of each record.
    const auto ins = mod_instruction_hooks("m.two");
    // The order of registration decides here: an instruction hook followed by a memory-address
    // hook at one site gives two records, while the reverse order was refused for m.one.
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_EQ(ins[0].instruction, &on_entry);
    EXPECT_EQ(ins[1].memory_address, &on_address);
    // Registered as 0xA0040000 and stored without the segment bits, so it names the same site as
    // the instruction hook at 0x80040000.
    EXPECT_EQ(ins[1].address, 0x00040000u);
    // Hooks alone are enough to be listed; none of these ids has a callback slot filled.
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"g.one", "g.two", "h.one", "h.two", "m.one", "m.two"}));
}

TEST_F(Plugins, OverrideMarkerCountsAsRegisteredButIsNotListed)
{
    EXPECT_TRUE(mod_register_function_override_marker("o.only"));
    EXPECT_FALSE(mod_register_function_override_marker("o.only"));
    EXPECT_TRUE(mod_plugin_registered("o.only"));
    // The two queries differ for a marker, so code that needs to know about one must ask for the
    // id and not search the list.
    EXPECT_TRUE(mod_registered_plugin_ids().empty());
    EXPECT_FALSE(mod_plugin_registered("o.other"));
}

TEST_F(Plugins, ResolversAndPreparersOnePerId)
{
    const ModBuiltinResolver r = [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                    std::vector<ModResolution::Write>&, std::vector<std::string>&) { return true; };
    // The null resolver is refused without using up the id, since the next line registers r.one
    // successfully.
    EXPECT_FALSE(mod_register_builtin_resolver("r.one", nullptr));
    EXPECT_TRUE(mod_register_builtin_resolver("r.one", r));
    // Even the identical resolver is refused a second time; registering again is not treated as a
    // harmless repeat.
    EXPECT_FALSE(mod_register_builtin_resolver("r.one", r));
    EXPECT_NE(mod_builtin_resolver("r.one"), nullptr);
    EXPECT_EQ(mod_builtin_resolver("r.two"), nullptr);

    const ModMediaPreparer p = [](const ModPrepareContext&, std::map<std::string, std::filesystem::path>&,
                                  std::string&) { return true; };
    // The first preparer is required and the second, the alternate, is optional: null is refused
    // in the first place and accepted in the second.
    EXPECT_FALSE(mod_register_media_preparer("p.one", nullptr, p));
    EXPECT_TRUE(mod_register_media_preparer("p.one", p, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("p.one", p, p));
    ASSERT_NE(mod_media_preparer("p.one"), nullptr);
    // The refused third call did carry an alternate, so an empty one here shows that the existing
    // entry was not partly overwritten.
    EXPECT_FALSE(static_cast<bool>(mod_media_preparer("p.one")->alternate));
    EXPECT_FALSE(mod_plugin_registered("r.one"));   // separate registries
    mod_clear_builtin_resolvers_for_tests();
    EXPECT_EQ(mod_builtin_resolver("r.one"), nullptr);
}

TEST(PluginChannels, NamesBothWays)
{
    EXPECT_STREQ(mod_channel_name(ModChannel::stable), "stable");
    EXPECT_STREQ(mod_channel_name(ModChannel::experimental), "experimental");
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
    // 7 is a valid value of the enum's underlying type but names no channel, and the lookup falls
    // back to "stable" instead of returning null.
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
    ModChannel c = ModChannel::developer;
    EXPECT_TRUE(mod_channel_from_name("experimental", c));
    EXPECT_EQ(c, ModChannel::experimental);
    // Names are matched with their exact case. A failed lookup must leave c alone, so the caller
    // keeps the channel it had before.
    for (const char* bad : {"Stable", "Experimental", "Developer", ""}) {
        EXPECT_FALSE(mod_channel_from_name(bad, c)) << bad;
        EXPECT_EQ(c, ModChannel::experimental);
    }
}

TEST(PluginAudit, CrossChecksManifestsAndRegisteredIds)
{
    const std::string root = fixture("audit").string();
    // The manifests declare alpha and beta, the program registers alpha and gamma. Only gamma is
    // reported: an id registered without a manifest counts as undeclared, while beta, declared but
    // not registered, raises no error.
    ModPluginAudit a = mod_audit_registered_plugins({root}, {"test.alpha", "test.gamma"});
    // The broken manifest appears among the errors and is not included in this count.
    EXPECT_EQ(a.manifests, 1u);
    EXPECT_EQ(a.declared, (std::vector<std::string>{"test.alpha", "test.beta"}));
    ASSERT_EQ(a.errors.size(), 1u);
    // rfind with position 0 tests for a prefix, so the path and separator are fixed while the
    // parser's own wording may change.
    EXPECT_EQ(a.errors[0].rfind(root + "/broken/manifest.toml: ", 0), 0u) << a.errors[0];
    EXPECT_EQ(a.undeclared, (std::vector<std::string>{"test.gamma"}));

    // Only the good package, and every registered id declared: nothing to report.
    a = mod_audit_registered_plugins({root + "/good"}, {"test.alpha", "test.beta"});
    EXPECT_EQ(a.manifests, 1u);
    EXPECT_TRUE(a.errors.empty());
    EXPECT_TRUE(a.undeclared.empty());

    // With no roots nothing is scanned; there is no default folder to fall back on.
    a = mod_audit_registered_plugins({}, {});
    EXPECT_EQ(a.manifests, 0u);
    EXPECT_TRUE(a.errors.empty());

    const std::string file = root + "/good/manifest.toml";
    // A manifest's own path is not accepted as a root, even though the file is valid. It comes
    // first in the list so that the good folder after it proves the scan continues.
    a = mod_audit_registered_plugins({file, root + "/good"}, {});
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0], file + ": not a directory");
    EXPECT_EQ(a.manifests, 1u);   // the walk goes on with the next root
}

TEST(PluginAudit, FollowsLinkedManifestFilesOnly)
{
    // The links live in a temporary folder, whose cleanup with remove_all deletes the links and
    // not the fixture files they point to.
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_symlink(fixture("audit") / "good" / "manifest.toml", dir / "a" / "manifest.toml");
    // Following this link would find the good manifest a second time and raise the count below to
    // 2.
    fs::create_directory_symlink(fixture("audit") / "good", dir / "linked-folder");   // not followed
    const ModPluginAudit a = mod_audit_registered_plugins({dir.path().string()}, {});
    EXPECT_EQ(a.manifests, 1u);
    EXPECT_TRUE(a.errors.empty());
}
