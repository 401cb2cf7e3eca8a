// provider_fixture.h - the launcher's mod table over a copy of the fixture
// catalog tests/fixtures/mods/launcher (see its README) in a temporary mods
// folder, initialised for the game "GAME", and the lookups the tests share.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mods/mod_runtime.h"
#include "mods_test_support.h"
#include "psx_launcher.h"
#include "psx_mods.h"

namespace provider_test {

namespace fs = std::filesystem;

struct Provider : testing::Test {
    mods_test::TempDir dir;
    fs::path mods = dir / "mods";
    fs::path disc = dir / "disc.iso";
    const MorvexLauncherCModProvider* t = nullptr;

    void SetUp() override
    {
        fs::copy(mods_test::fixture("launcher"), mods, fs::copy_options::recursive);
        mods_test::write_file(disc, std::string(16 * 2048, '\x5a'));
        init();
        t = VandroselV4::mod_runtime_launcher_provider();
    }
    void TearDown() override
    {
        std::string err;
        VandroselV4::mod_runtime_initialize(fs::path(), "", 0, fs::path(), &err);   // leaves the record empty
        VandroselV4::texture_install_status().clear();
        VandroselV4::vsync_forced_features().clear();
    }
    void init()
    {
        std::string err;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = VandroselV4::mod_runtime_initialize(mods, "GAME", 0x80010000, fs::path(), &err);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << err;
        ASSERT_TRUE(VandroselV4::state().manager.ignored_manifests.empty())
            << VandroselV4::state().manager.ignored_manifests[0];
    }
    std::string error() const { return t->error(t->user); }
    int commit(const char* image)
    {
        testing::internal::CaptureStdout();
        const int ok = t->commit(t->user, image);
        testing::internal::GetCapturedStdout();
        return ok;
    }
    // The feature's record by ids (a failed test when it is not listed).
    MorvexLauncherCModFeature feature(const std::string& package, const std::string& id) const
    {
        MorvexLauncherCModFeature f{};
        for (int i = 0; t->feature_get(t->user, i, &f) == 1; i++)
            if (package == f.package_id && id == f.id) return f;
        ADD_FAILURE() << package << "/" << id << " is not listed";
        return MorvexLauncherCModFeature{};
    }
    MorvexLauncherCModOption feature_option(const char* package, const char* feature, int index) const
    {
        MorvexLauncherCModOption o{};
        EXPECT_EQ(t->feature_option_get(t->user, package, feature, index, &o), 1);
        return o;
    }
    MorvexLauncherCModResource resource(const char* package, const char* feature, int index) const
    {
        MorvexLauncherCModResource r{};
        EXPECT_EQ(t->feature_resource_get(t->user, package, feature, index, &r), 1);
        return r;
    }
};

// A record full of one byte, to show a failing query leaves it alone.
template <class T>
T filled(unsigned char byte = 0xAB)
{
    T r;
    std::memset(&r, byte, sizeof r);
    return r;
}
template <class T>
bool untouched(const T& r, unsigned char byte = 0xAB)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; i++)
        if (p[i] != byte) return false;
    return true;
}

}  // namespace provider_test
