// abi_test.cpp - the launcher's mod table as the two compilers lay it out,
// and the members the mod runtime fills.
#include <gtest/gtest.h>

#include <cstddef>

#include "psx_launcher.h"
#include "psx_mods.h"
#include "psx_netplay_mods.h"

// Each C function returns its number of rows and points out at its array, in the order of the same
// macro lists that are expanded below.
extern "C" size_t provider_abi_c_sizes(const size_t** out);
extern "C" size_t provider_abi_c_offsets(const size_t** out);

TEST(ProviderAbi, CAndCxxAgreeOnEverySizeAndOffset)
{
// The row macros ignore the bytes argument, so this test compares what the two compilers compute
// and not the numbers written in the lists.
#define CXX_SIZE_ROW(type, bytes) sizeof(type),
#define CXX_OFFSET_ROW(type, member, bytes) offsetof(type, member),
#define NAME_ROW(type, member, bytes) #type "." #member,
    static const size_t sizes[] = {MORVEX_LAUNCHER_CMOD_SIZES(CXX_SIZE_ROW)};
    static const size_t offsets[] = {MORVEX_LAUNCHER_CMOD_LAYOUT(CXX_OFFSET_ROW)};
    // Expanded from the same list as the offsets, so index i names the member that a failure is
    // about.
    static const char* const names[] = {MORVEX_LAUNCHER_CMOD_LAYOUT(NAME_ROW)};
    const size_t* c = nullptr;
    // The counts must match before the loop, because a shorter C array would be read past its end.
    ASSERT_EQ(provider_abi_c_sizes(&c), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); i++) EXPECT_EQ(c[i], sizes[i]) << "record " << i;
    ASSERT_EQ(provider_abi_c_offsets(&c), std::size(offsets));
    for (size_t i = 0; i < std::size(offsets); i++) EXPECT_EQ(c[i], offsets[i]) << names[i];
    // Both sides expand one list, so a row missing from it would go unnoticed by the comparisons
    // above. The fixed count catches that and has to change whenever the list does.
    EXPECT_EQ(std::size(offsets), 108u) << "every member of the eight records and the table";
}

TEST(ProviderAbi, TheTableOffersWhatTheRuntimeProvides)
{
    const MorvexLauncherCModProvider* t = VandroselV4::mod_runtime_launcher_provider();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, VandroselV4::mod_runtime_launcher_provider()) << "one static table";
    EXPECT_EQ(t->user, nullptr);
    // The members have different signatures, so they are cast to one pointer type to share a loop.
    // The index in a failure is the position in this array, counted from 0: member 6 is install.
    const void* const filled[] = {
        reinterpret_cast<const void*>(t->package_count),      reinterpret_cast<const void*>(t->package_get),
        reinterpret_cast<const void*>(t->option_get),         reinterpret_cast<const void*>(t->choice_get),
        reinterpret_cast<const void*>(t->version_count),      reinterpret_cast<const void*>(t->version_get),
        reinterpret_cast<const void*>(t->install),            reinterpret_cast<const void*>(t->remove),
        reinterpret_cast<const void*>(t->enable),             reinterpret_cast<const void*>(t->select),
        reinterpret_cast<const void*>(t->set_option),         reinterpret_cast<const void*>(t->commit),
        reinterpret_cast<const void*>(t->error),              reinterpret_cast<const void*>(t->feature_count),
        reinterpret_cast<const void*>(t->feature_get),        reinterpret_cast<const void*>(t->feature_option_get),
        reinterpret_cast<const void*>(t->feature_choice_get), reinterpret_cast<const void*>(t->feature_enable),
        reinterpret_cast<const void*>(t->feature_set_option), reinterpret_cast<const void*>(t->diagnostic_count),
        reinterpret_cast<const void*>(t->diagnostic_get),     reinterpret_cast<const void*>(t->feature_resource_count),
        reinterpret_cast<const void*>(t->feature_resource_get),
        reinterpret_cast<const void*>(t->feature_resource_set_path),
        reinterpret_cast<const void*>(t->feature_set_quick),
        reinterpret_cast<const void*>(t->commit_progress),    reinterpret_cast<const void*>(t->commit_cancel)};
    for (size_t i = 0; i < std::size(filled); i++) EXPECT_NE(filled[i], nullptr) << "member " << i;
    EXPECT_EQ(t->commit_netplay, &provider_commit_netplay);
    // These members stay null, so code that uses the table has to test them before calling.
    EXPECT_EQ(t->archive_extension, nullptr);
    EXPECT_EQ(t->archive_description, nullptr);
    EXPECT_EQ(t->failed_package_count, nullptr);
    EXPECT_EQ(t->failed_package_get, nullptr);
    EXPECT_EQ(t->prepare, nullptr);
    EXPECT_EQ(t->revision, nullptr);
    EXPECT_EQ(t->background_commit, 1) << "PLAY commits on the launcher's job thread";

    // t was fetched before this call, so the change must show through a pointer that is already
    // held. The flag is set back to false afterwards because the table is shared by the whole
    // process.
    VandroselV4::mod_runtime_set_hide_hidden_features(true);
    EXPECT_EQ(t->hide_hidden, 1);
    VandroselV4::mod_runtime_set_hide_hidden_features(false);
    EXPECT_EQ(t->hide_hidden, 0);
}
