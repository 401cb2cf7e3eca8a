// Control: suppression deferring an enable, projective scopes, the
// checkpoint (nesting, restore of a stored word, an undone invalidate-all,
// a lossy log), and the arming truth table.
#include <cstdlib>
#include <vector>

#include "pgxp_support.h"

using namespace pgxp_test;

namespace {

using PgxpControl = PgxpTest;

// An enable inside a suppression changes only the wish: pgxp_enabled reads 1 at once, while
// pgxp_active stays 0 and the generation stands still until the suppression ends. Both effects are
// then due in one step, with a single generation bump.
TEST_F(PgxpControl, EnablingWhileSuppressedDefers)
{
    // SetUp leaves the layer on, so it has to go off first, or the later enable would change
    // nothing. The generation is read after this call, so a bump made by the disable could not be
    // mistaken for the deferred one.
    pgxp_set_enabled(0);
    const uint32_t gen = pgxp_test_generation();
    EXPECT_EQ(pgxp_suppress_begin(), 0);
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_active(), 0);
    EXPECT_EQ(pgxp_test_generation(), gen);   // the invalidation waits
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(pgxp_suppress_end(), 0);          // at depth 0: nothing, and 0
}

// The begin that is refused opens nothing, so one end is enough to bring both the enable and CPU
// mode back to 0.
TEST_F(PgxpControl, ProjectiveScopeSwitchesOnForItsDuration)
{
    pgxp_set_enabled(0);
    PgxpProjectiveScope scope{};
    ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
    EXPECT_EQ(pgxp_active(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0);   // already open
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
}

// The two kinds of state are changed in different ways: the memory word through the layer's own
// store hook, the register by a direct write the layer cannot see. The register can therefore come
// back only from a copy taken when the checkpoint was opened.
TEST_F(PgxpControl, CheckpointRollback)
{
    const uint32_t a = 0x80006000;
    PGXPValue* m = mem_shadow(a);
    *m = shadow(0x00010002, fx(2.5), fx(1.5));
    g_pgxp.reg[3] = shadow(7, fx(7.5), 0);
    const uint32_t gen = pgxp_test_generation();

    pgxp_checkpoint_begin();
    pgxp_checkpoint_begin();   // nested
    psx_pgxp_store(nullptr, (43u << 26) | (0u << 16), a, 0);   // SW $zero: the word known imprecise
    EXPECT_EQ(m->flags, 0u);
    g_pgxp.reg[3].flags = 0;
    // The new generation makes all shadows stamped with gen stale. For the word to be current at
    // the end, rollback has to restore both its contents and the old generation.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    pgxp_checkpoint_rollback();   // nested: restores nothing
    EXPECT_EQ(m->flags, 0u);
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    pgxp_checkpoint_rollback();   // outermost: the state of the outer begin
    EXPECT_EQ(pgxp_test_generation(), gen);
    EXPECT_TRUE(pgxp_current(*m));
    EXPECT_EQ(m->flags, 3u);
    EXPECT_EQ(m->x, fx(2.5));
    EXPECT_EQ(g_pgxp.reg[3].flags, 3u);
    EXPECT_EQ(pgxp_active(), 1);
}

// A wrap zeroes the stores, so there is nothing left to roll back to. The rollback then has to
// discard instead of restoring.
TEST_F(PgxpControl, ALossyCheckpointDiscardsEverything)
{
    PGXPValue* m = mem_shadow(0x80007000);
    *m = shadow(5, fx(5.5), 0);
    const uint32_t gen = pgxp_test_generation();
    // This is the counter's last value, so the next invalidate-all wraps. The word is seeded again
    // afterwards because shadow() stamps the generation of the moment, and the first stamp is
    // stale by now.
    pgxp_test_set_generation(0xFFFFFFFFu);
    *m = shadow(5, fx(5.5), 0);
    pgxp_checkpoint_begin();
    pgxp_invalidate_all();   // wraps: stores cleared, checkpoint lossy
    pgxp_checkpoint_rollback();
    // An ordinary rollback would bring back 0xFFFFFFFF, the generation the word was stamped with,
    // and so make it current again. These two checks exclude that.
    EXPECT_NE(pgxp_test_generation(), 0xFFFFFFFFu);
    EXPECT_FALSE(pgxp_current(*m));
    (void)gen;
}

TEST_F(PgxpControl, AFailedLogGrowthMakesTheCheckpointLossy)
{
    // SetUp has already enabled the layer. Releasing the stores and enabling before the hook goes
    // in leaves the memory store to the default allocator, so the hook sees the checkpoint's
    // allocations.
    pgxp_test_release_stores();
    pgxp_set_enabled(1);
    geometry_set_alloc_hook(failing_alloc);
    g_fail_allocs = 0;
    pgxp_checkpoint_begin();   // the bitmap is allocated
    // failing_alloc counts this down to 0, so exactly one allocation fails and later ones succeed
    // again.
    g_fail_allocs = 1;         // the log's first block is not
    PGXPValue* m = mem_shadow(0x80008000);
    *m = shadow(5, fx(5.5), 0);
    pgxp_invalidate_word(0x80008000);
    EXPECT_FALSE(pgxp_current(*m));   // the change itself went ahead
    EXPECT_EQ(g_pgxp.ck_lossy, 1);
    // Read before the rollback, which moves to this value plus one: shadows stamped with the
    // checkpoint's generation are then stale too.
    const uint32_t gen = g_pgxp.ck_generation;
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_test_generation(), gen + 1);   // all discarded
    EXPECT_EQ(g_pgxp.ck_lossy, 0);
}

// Unsets the variables on entry and on exit, so a row sees only what it sets itself and passes
// nothing on to the next. Values present when the process started are not put back.
struct EnvGuard {
    const char* names[4] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                            "PSX_PGXP_CULLING"};
    EnvGuard()
    {
        for (const char* n : names) unsetenv(n);
    }
    ~EnvGuard()
    {
        for (const char* n : names) unsetenv(n);
    }
};

TEST_F(PgxpControl, ArmingTruthTable)
{
    // The cfg_ fields and the two flags after them fill PgxpArmConfig; the req fields go to
    // pgxp_mod_request. In each row the wanted perspective texturing equals req, whatever the
    // environment says about geometry correction.
    struct Case {
        const char* name;
        const char* env_gc;     // PSX_GEOMETRY_CORRECTION (null unset)
        const char* env_cull;   // PSX_PGXP_CULLING
        int cfg_gc, cfg_cpu, mod_only, netplay;
        int req, req_cpu, req_cull;
        PgxpSessionSettings want;   // gc, pt, cpu, culling
    };
    // Geometry correction follows the environment if set, else the request or, outside mod-only
    // mode, the configuration. Culling needs a request or the environment, and also correction on
    // and no netplay. In the row where "0" overrides all, req 1 still gives perspective texturing
    // 1, but correction is 0 and so the requested culling drops to 0.
    const std::vector<Case> cases = {
        {"nothing asked", nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"configuration", nullptr, nullptr, 1, 1, 0, 0, 0, 0, 0, {1, 0, 1, 0}},
        {"plug-in request with culling", nullptr, nullptr, 0, 0, 0, 0, 1, 1, 1, {1, 1, 1, 1}},
        {"mod-only ignores the configuration", nullptr, nullptr, 1, 1, 1, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"mod-only with a request", nullptr, nullptr, 1, 1, 1, 0, 1, 0, 0, {1, 1, 0, 0}},
        {"environment \"0\" overrides all", "0", nullptr, 1, 0, 0, 0, 1, 0, 1, {0, 1, 0, 0}},
        {"environment culling without correction", "0", "1", 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"environment culling with correction", nullptr, "1", 1, 0, 0, 0, 0, 0, 0, {1, 0, 0, 1}},
        {"culling dropped under netplay", nullptr, "1", 1, 0, 0, 1, 1, 1, 1, {1, 1, 1, 0}},
        {"environment \"1\" in mod-only mode", "1", nullptr, 0, 0, 1, 0, 0, 0, 0, {1, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Must be constructed before the setenv calls below, since its constructor unsets the same
        // variables.
        EnvGuard env;
        if (k.env_gc) setenv("PSX_GEOMETRY_CORRECTION", k.env_gc, 1);
        if (k.env_cull) setenv("PSX_PGXP_CULLING", k.env_cull, 1);
        // Arming consumes the request, so it is made anew for each row, zeros included.
        pgxp_mod_request(k.req, k.req_cpu, k.req_cull);
        PgxpArmConfig cfg{};
        cfg.geometry_correction = k.cfg_gc;
        cfg.cpu_mode = k.cfg_cpu;
        cfg.mod_only = k.mod_only;
        cfg.netplay_configured = k.netplay;
        PgxpSessionSettings s{};
        int32_t report[12] = {};
        ASSERT_EQ(psx_pgxp_session_arm(&s, &cfg, report), &s);
        EXPECT_EQ(s.geometry_correction, k.want.geometry_correction);
        EXPECT_EQ(s.perspective_texturing, k.want.perspective_texturing);
        EXPECT_EQ(s.cpu_mode, k.want.cpu_mode);
        EXPECT_EQ(s.culling, k.want.culling);
        EXPECT_EQ(pgxp_culling(), k.want.culling);
        EXPECT_EQ(gte_geometry_correction_enabled(), k.want.geometry_correction);
        // Slot 3 has three states: -1 for an unset variable, otherwise 0 or 1 from its text.
        EXPECT_EQ(report[3], k.env_gc ? (k.env_gc[0] == '1') : -1);
        EXPECT_EQ(report[7], k.req);
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);   // taken
        EXPECT_EQ(pgxp_tolerance(), 0.5f);
        EXPECT_EQ(pgxp_position_fallback(), 1);
    }
}

}  // namespace
