// psx_launch_timing.h - the launch timing ring: named start-up stages with their
// times.
//
// Start-up work that can take noticeable time (waiting for the overlay
// worker, committing mods, hashing the disc, activating plug-ins, ...) is
// timed in stages. Each finished stage leaves one record in a process-wide
// ring of the last 256 records. Stages nest per thread: a stage opened while
// another is open on the same thread records that one as its parent, so a
// reader can rebuild the tree of what happened during launch. Times are
// microseconds on the monotonic clock. Scopes may be opened and closed on
// any thread; the ring's mutex guards only its counts and the slot write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/plat_thread.h"

namespace VandroselV4 {

/// Stage numbers; host_launch_timing_stage_name gives their names.
enum HostLaunchStage : int32_t {
    HOST_LAUNCH_PROVIDER_COMMIT = 0,
    HOST_LAUNCH_RUNTIME_COMMIT = 1,
    HOST_LAUNCH_COMMIT = 2,
    HOST_LAUNCH_DISC_HASH = 3,
    HOST_LAUNCH_PREPARE_RESOURCES = 4,
    HOST_LAUNCH_MEDIA_PROVIDER = 5,
    HOST_LAUNCH_RESOLVE = 6,
    HOST_LAUNCH_OVERLAY_VERIFY = 7,
    HOST_LAUNCH_DERIVED_DISC = 8,
    HOST_LAUNCH_SAVE_STATE = 9,
    HOST_LAUNCH_BUILD_DISC_INDEX = 10,
    HOST_LAUNCH_OVERLAY_WORKER = 11,
    HOST_LAUNCH_OVERLAY_JOIN = 12,
    HOST_LAUNCH_PLUGIN_ACTIVATION = 13,
    HOST_LAUNCH_PLUGIN_CALLBACK = 14,
    HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT = 15,
};

inline constexpr uint32_t HOST_LAUNCH_RING_RECORDS = 256;
inline constexpr uint32_t HOST_LAUNCH_LABEL_BYTES = 64;   // 63 characters and the NUL

/// One finished stage.
struct HostLaunchTimingRecord {
    uint64_t seq;                 ///< order of storing, from 1
    uint64_t scope_id;            ///< order of opening, from 1
    uint64_t parent_id;           ///< scope_id of the enclosing scope of this ring on this thread; 0 at top level
    uint64_t start_us;
    uint64_t duration_us;
    int32_t  stage;               ///< a HostLaunchStage (stored unchanged whatever its value)
    uint32_t ok;                  ///< 1 when the owner marked the stage successful
    uint32_t labels_truncated;    ///< 1 when either label was cut to 63 characters
    char     package[HOST_LAUNCH_LABEL_BYTES];   ///< first label; all zero when absent
    char     feature[HOST_LAUNCH_LABEL_BYTES];   ///< second label
};
static_assert(sizeof(HostLaunchTimingRecord) == 184, "the launch timing record is 184 bytes");

/// The ring. Record t (counting stored records from 0) lives in slot t mod 256.
struct HostLaunchTimingRing {
    PlatMutex              mutex = PLAT_MUTEX_INIT;
    HostLaunchTimingRecord records[HOST_LAUNCH_RING_RECORDS] = {};
    uint64_t               scopes = 0;   ///< scope numbers handed out
    uint64_t               stored = 0;   ///< records stored in all
};

/// The process-wide ring, created on first use (thread-safe).
HostLaunchTimingRing& host_launch_timing_ring();

/// A thread's innermost open scope: its ring and scope number (both empty at thread start).
struct HostLaunchTimingParent {
    HostLaunchTimingRing* ring = nullptr;
    uint64_t              scope_id = 0;
};
extern thread_local HostLaunchTimingParent host_launch_timing_parent;

/// An open stage; its record is stored when the scope ends. Scopes close on
/// the thread that opened them, in the reverse order of opening.
class HostLaunchTimingScope {
public:
    explicit HostLaunchTimingScope(int32_t stage, const char* package = nullptr, const char* feature = nullptr,
                                   HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

    /// Marks the stage successful; the record's ok field is 1 from then on.
    void set_ok() { record_.ok = 1; }
    /// The record under construction (scope_id, parent_id, stage, labels, start).
    const HostLaunchTimingRecord& record() const { return record_; }

private:
    HostLaunchTimingRing*  ring_;
    HostLaunchTimingParent saved_parent_;
    HostLaunchTimingRecord record_{};
};

/// Copies the newest min(total, 256, max_count) records of `ring`, oldest
/// first, into buf and returns their number (0 for a null buf). *total gets
/// the records ever stored, *overwritten those no longer in the ring; either
/// may be null.
size_t host_launch_timing_ring_snapshot(HostLaunchTimingRing& ring, HostLaunchTimingRecord* buf, size_t max_count,
                                        uint64_t* total, uint64_t* overwritten);

}  // namespace VandroselV4

/// The process ring's snapshot (the debug server's "host_launch_timings").
size_t host_launch_timing_snapshot(VandroselV4::HostLaunchTimingRecord* buf, size_t max_count, uint64_t* total,
                                   uint64_t* overwritten);
/// The stage's name ("overlay_join", ...), "unknown" for a number outside 0..15.
const char* host_launch_timing_stage_name(int32_t stage);
