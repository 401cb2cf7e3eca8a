// The BIOS backend registry: seeding from the built-in list, registration and
// its refusals, the searches, and activation.
#include <gtest/gtest.h>

#include <cstring>

#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_cpu.h"

namespace {

// A backend a test registers: a retail image (bundled 0) unless told otherwise.
struct TestBackend {
    PsxBiosImage image{};
    PsxBiosBackend backend{};
    explicit TestBackend(const char* id = "RETAIL", uint32_t bundled = 0)
    {
        image.size = 0x80000;
        image.crc32 = 0x1234u;
        image.sha256 = "";
        image.image_id = id;
        image.bundled = bundled;
        image.shell_entry_phys = 0x80030000u;
        image.deliver_event_ret = 0x80001000u;
        backend.image = &image;
    }
};

class BiosRegistry : public testing::Test {
protected:
    // Forgets every registration, so the next operation seeds again.
    void SetUp() override
    {
        active_ = psx_bios_active;
        std::memset(psx_bios_registry, 0, sizeof psx_bios_registry);
        psx_bios_registry_count = 0;
        s_registry_seeded = 0;
    }
    void TearDown() override { psx_bios_activate(active_); }
    const PsxBiosBackend* active_ = nullptr;
};

TEST_F(BiosRegistry, EdgeCases)
{
    TestBackend retail, imageless;
    imageless.backend.image = nullptr;
    TestBackend more[PSX_BIOS_REGISTRY_CAP];

    // Seeding is implicit: the built-in backend is there before any registration.
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_registry_count, 1u);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);

    const struct {
        const char* why;
        const PsxBiosBackend* backend;
        int result;
        uint32_t count_after;
    } steps[] = {
        {"null backend refused", nullptr, 0, 1},
        {"null image refused", &imageless.backend, 0, 1},
        {"a retail backend appended", &retail.backend, 1, 2},
        {"the same pointer again: present, no second slot", &retail.backend, 1, 2},
        {"the built-in one again: present", &OpenBIOS_psx_bios_backend, 1, 2},
    };
    EXPECT_EQ(psx_bios_has_selectable(), 0);   // only the built-in backend so far
    for (const auto& s : steps) {
        SCOPED_TRACE(s.why);
        EXPECT_EQ(psx_bios_register(s.backend), s.result);
        EXPECT_EQ(psx_bios_registry_count, s.count_after);
    }
    EXPECT_EQ(psx_bios_has_selectable(), 1);

    // Fill the registry; the ninth is refused while a present one still succeeds.
    for (uint32_t i = 0; psx_bios_registry_count < PSX_BIOS_REGISTRY_CAP; i++) ASSERT_EQ(psx_bios_register(&more[i].backend), 1);
    EXPECT_EQ(psx_bios_register(&more[PSX_BIOS_REGISTRY_CAP - 1].backend), 0);
    EXPECT_EQ(psx_bios_register(&retail.backend), 1);
    EXPECT_EQ(psx_bios_registry_count, PSX_BIOS_REGISTRY_CAP);
    EXPECT_EQ(psx_bios_registry[1], &retail.backend);   // registration order, nothing moved

    // Searches: exact, case-sensitive, first in registry order.
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("openbios"), nullptr);
    EXPECT_EQ(psx_bios_find("RETAIL"), &retail.backend);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
}

TEST_F(BiosRegistry, SeedingOnceAndSkippingEmptySlots)
{
    EXPECT_EQ(psx_bios_registry_seeded_count(), psx_bios_builtin_registry_count);
    s_registry_seeded = 1;   // already seeded: nothing is appended again
    EXPECT_EQ(psx_bios_registry_seeded_count(), psx_bios_builtin_registry_count);

    // A slot emptied by hand is passed over by every search.
    psx_bios_registry[0] = nullptr;
    EXPECT_EQ(psx_bios_bundled(), nullptr);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
}

TEST_F(BiosRegistry, ActivationCopiesTheBackendAndSwitchesTheCallEmulationOff)
{
    static const PsxKernelBody bodies[] = {{0x500, 0x500, 0x540}};
    static const PsxKernelPatchRange ranges[] = {{0x510, 0x520}};
    TestBackend b("HLE");
    b.backend.kernel_bodies = bodies;
    b.backend.kernel_body_count = 1;
    b.backend.kernel_patch_ranges = ranges;
    b.backend.kernel_patch_range_count = 1;

    ASSERT_EQ(psx_bios_activate(&b.backend), 1);
    psx_bios_hle_configure(1, 1);   // the image supports both: they come on
    ASSERT_EQ(psx_bios_hle_enabled(), 1u);
    ASSERT_EQ(psx_bios_hle_boot_skip_enabled(), 1u);

    TestBackend next("NEXT");
    ASSERT_EQ(psx_bios_activate(&next.backend), 1);   // not registered: activation needs no registration
    EXPECT_EQ(psx_bios_hle_enabled(), 0u);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0u);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_active, &next.backend);
    EXPECT_STREQ(psx_bios_image.image_id, "NEXT");
    EXPECT_EQ(psx_bios_image.deliver_event_ret, 0x80001000u);
    EXPECT_EQ(psx_bios_kernel_bodies, nullptr);
    EXPECT_EQ(psx_bios_kernel_body_count, 0u);

    ASSERT_EQ(psx_bios_activate(&b.backend), 1);
    EXPECT_EQ(psx_bios_kernel_bodies, bodies);
    EXPECT_EQ(psx_bios_kernel_patch_ranges, ranges);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);

    // Refusals change nothing.
    TestBackend imageless;
    imageless.backend.image = nullptr;
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_activate(&imageless.backend), 0);
    EXPECT_EQ(psx_bios_active, &b.backend);
    EXPECT_EQ(psx_bios_registry_count, 0u);   // activation never seeds or registers
}

}  // namespace
