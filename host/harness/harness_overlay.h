// harness_overlay.h - the program's live native overlays in a psx-harness
// run (--overlay-worker, --autocompile-status: test options).
//
// The overlay start-up worker runs as the program runs it for a title whose
// [runtime] overlay_cache is on, as if the program lived in a given folder
// (its overlay_toolchain, its cache); every vblank then does the host
// frame's overlay step (the autocapture tick, the code provider's poll), and
// the end of the run shuts the compile job and the capture store down in
// the program's order. Emulation thread.
#pragma once

#include <string>

// Runs the worker for the title configuration game with dir standing for the
// executable's folder; false (with a message) when the configuration does
// not load, does not turn overlay_cache on, or the worker fails. An exe the
// configuration names that exists only on the disc is read from disc (the
// image the run mounts), as the program reads it. With
// barrier, every vblank that finds a compile run in progress holds the
// emulation until the run is collected (at most two minutes a run), and the
// autocapture's clock leaves the time held out: the host's speed then does
// not decide how far the guest got meanwhile.
bool harness_overlay_worker_start(const std::string& game, const std::string& disc, const std::string& dir,
                                  bool barrier);
// The host frame's overlay step; nothing before a successful start.
void harness_overlay_frame(void);
// Prints "autocompile_status: <the compile job's status JSON>", then
// "overlay timing: first_snapshot_ms=N first_native_ms=N": wall milliseconds
// from the worker's start to the first autocapture snapshot and to the first
// native overlay dispatch, each seen at a vblank (0: it did not happen).
void harness_overlay_print_status(void);
// The program's shutdown order; nothing before a successful start, once.
void harness_overlay_shutdown(void);
