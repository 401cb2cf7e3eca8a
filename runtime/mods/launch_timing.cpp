// launch_timing.cpp - the launch timing ring.
//
// Design notes
//  (1) scope_id counts openings and seq counts closings, both under the ring's
//      mutex, so an outer stage has the smaller scope_id and the larger seq.
//  (2) The parent slot is per thread and holds a ring with the scope number:
//      a scope whose thread's innermost scope belongs to another ring is a
//      top-level scope of its own ring (parent_id 0).
//  (3) The timed work runs outside the mutex; it guards only the counts and
//      the one slot write of a closing scope.
#include "psx_launch_timing.h"

#include <cstring>

#include "platform/plat_time.h"

namespace VandroselV4 {

thread_local HostLaunchTimingParent host_launch_timing_parent;

HostLaunchTimingRing& host_launch_timing_ring()
{
    // A function-local static: constructed once, thread-safely, on first use.
    static HostLaunchTimingRing ring;
    return ring;
}

static uint64_t now_us() { return plat_time_ns() / 1000u; }

// Copies label into dst (HOST_LAUNCH_LABEL_BYTES); true when it had to be cut.
static bool copy_label(char* dst, const char* label)
{
    if (label == nullptr) return false;
    const size_t len = std::strlen(label);
    const size_t keep = len < HOST_LAUNCH_LABEL_BYTES - 1 ? len : HOST_LAUNCH_LABEL_BYTES - 1;
    std::memcpy(dst, label, keep);
    dst[keep] = '\0';
    return len > keep;
}

HostLaunchTimingScope::HostLaunchTimingScope(int32_t stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& ring)
    : ring_(&ring), saved_parent_(host_launch_timing_parent)
{
    plat_mutex_lock(&ring.mutex);
    record_.scope_id = ++ring.scopes;
    plat_mutex_unlock(&ring.mutex);
    record_.parent_id = saved_parent_.ring == &ring ? saved_parent_.scope_id : 0;   // (2)
    record_.stage = stage;
    const bool cut_package = copy_label(record_.package, package);
    const bool cut_feature = copy_label(record_.feature, feature);
    record_.labels_truncated = (cut_package || cut_feature) ? 1u : 0u;
    record_.start_us = now_us();
    host_launch_timing_parent = HostLaunchTimingParent{&ring, record_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope()
{
    record_.duration_us = now_us() - record_.start_us;
    host_launch_timing_parent = saved_parent_;
    plat_mutex_lock(&ring_->mutex);
    const uint64_t t = ring_->stored++;
    record_.seq = t + 1;
    ring_->records[t % HOST_LAUNCH_RING_RECORDS] = record_;
    plat_mutex_unlock(&ring_->mutex);
}

size_t host_launch_timing_ring_snapshot(HostLaunchTimingRing& ring, HostLaunchTimingRecord* buf, size_t max_count,
                                        uint64_t* total, uint64_t* overwritten)
{
    plat_mutex_lock(&ring.mutex);
    const uint64_t stored = ring.stored;
    if (total != nullptr) *total = stored;
    if (overwritten != nullptr) *overwritten = stored >= HOST_LAUNCH_RING_RECORDS ? stored - HOST_LAUNCH_RING_RECORDS : 0;
    size_t n = 0;
    if (buf != nullptr) {
        uint64_t limit = stored < HOST_LAUNCH_RING_RECORDS ? stored : HOST_LAUNCH_RING_RECORDS;
        if (max_count < limit) limit = max_count;
        n = static_cast<size_t>(limit);
        for (size_t i = 0; i < n; i++) buf[i] = ring.records[(stored - n + i) % HOST_LAUNCH_RING_RECORDS];
    }
    plat_mutex_unlock(&ring.mutex);
    return n;
}

}  // namespace VandroselV4

size_t host_launch_timing_snapshot(VandroselV4::HostLaunchTimingRecord* buf, size_t max_count, uint64_t* total,
                                   uint64_t* overwritten)
{
    return VandroselV4::host_launch_timing_ring_snapshot(VandroselV4::host_launch_timing_ring(), buf, max_count, total,
                                                         overwritten);
}

const char* host_launch_timing_stage_name(int32_t stage)
{
    static const char* const names[16] = {
        "provider_commit", "runtime_commit",  "commit",           "disc_hash",
        "prepare_resources", "media_provider", "resolve",         "overlay_verify",
        "derived_disc",    "save_state",      "build_disc_index", "overlay_worker",
        "overlay_join",    "plugin_activation", "plugin_callback", "provider_netplay_commit",
    };
    return stage >= 0 && stage < 16 ? names[stage] : "unknown";
}
