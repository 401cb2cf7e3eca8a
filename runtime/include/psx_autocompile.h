// psx_autocompile.h - the overlay autocompile job and the code provider.
//
// One external command at a time turns the capture file into native overlay
// shards; the job reads the child's output while it runs, hands every shard
// the child announces ("PSX_SHARD_PUBLISHED <path>") to a prepare thread and
// then, one per host frame, to the emulation thread for commit, judges the
// run by its summary line ("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u")
// and its exit code, and backs off after failures (1 s doubling to 256 s,
// then 300 s). The start-up worker configures it before the game starts;
// request, poll_main and shutdown run on the emulation thread; the status
// and the degraded reason may be read from any thread. Times are host
// milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_overlay.h"

inline constexpr size_t AUTOCOMPILE_CMD_MAX = 8191;   // characters of a command

//---- the code provider ---------------------------------------------------------------------------
// Resolves the overlay backend (the configuration's text or null, whether
// gcc is on PATH) and makes the "gcc" provider, the autocompile job, active.
void code_provider_init(const char* backend, int gcc_toolchain);
// Tests replace the active provider (null: the "gcc" provider again).
void code_provider_set_active_for_test(const PsxCodeProvider* provider);

//---- configuration (start-up worker) -------------------------------------------------------------
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
// The player's command, run as /bin/sh -c <cmd> in cwd (null or empty: ours).
void autocompile_configure(const char* cmd, const char* cwd);
// A command of ours: run as the argument vector itself, no shell; its text,
// with arguments holding spaces quoted, is what the checks and logs see.
void autocompile_configure_argv(const char* const* argv, const char* cwd);
int  autocompile_check_toolchain_hash(const char* include_dir, uint32_t expected);

//---- the provider's operations -------------------------------------------------------------------
int  autocompile_configured(void);
int  autocompile_request(void);
void autocompile_poll_main(void);
// autocompile_busy, autocompile_shutdown, autocompile_degraded_reason and
// autocompile_status_json: psx_overlay.h.

//---- the child's environment ---------------------------------------------------------------------
// The environment a compile child gets: this process's, without TEMP, TMP
// and TMPDIR, with those three set to "<cache>/tmp" (when a cache root is
// set) and the PSX_OVERLAY_* variables of the job, sorted. A heap array of
// heap strings, null-terminated; null when memory is short. The process's
// own environment is never changed.
char** autocompile_child_envp(void);
void   autocompile_free_envp(char** envp);

//---- tests ---------------------------------------------------------------------------------------
// 1 with the three counts when line is a valid summary line.
int  autocompile_shard_result_values(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped);
void autocompile_set_clock_for_test(uint64_t (*now_ms)(void));
// Forgets configuration, counters, back-off and the degraded reason (no run may be active).
void autocompile_reset_for_test(void);
