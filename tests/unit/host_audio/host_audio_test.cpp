// Host audio on SDL's dummy driver (a real stream and device thread, no sound
// card): opening, the two modes, the pumps and their cap, fades and volume,
// the movie skip, the load-acceleration sink, resync after a state load, the
// mid-frame pump's hand-over rule and the statistics. Frames enter the SPU's
// output ring directly, with the guest clock held still, so every pump sees
// exactly what the test put there. The device is paused where a test reads
// what reached the device path, so the device thread does not race it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/host_audio.h"
#include "audio/psx_sdl_audio.h"
#include "audio/rab.h"
#include "devices/audio_trace.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/spu_internal.h"
#include "psx_host_frame.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

// A 512 KiB BIOS file of zeros, written once for memory_init. Its name is
// removed at once and the file read through the descriptor kept open
// (/proc/self/fd/N), so no run leaves it in the temporary folder.
const std::string& blank_bios()
{
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/vandrosel_host_audio_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) {
            unlink(tmpl);
            std::vector<char> zeros(PSX_BIOS_ROM_BYTES, 0);
            const bool ok = write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
            if (ok) path = "/proc/self/fd/" + std::to_string(fd);
            else close(fd);
        }
    }
    return path;
}

// n frames of (value + i * step) on both channels, into the SPU's output ring.
void spu_ring_put(uint32_t n, int16_t value, int16_t step = 0)
{
    std::vector<int16_t> v(2 * n);
    for (uint32_t i = 0; i < n; i++) v[2 * i] = v[2 * i + 1] = static_cast<int16_t>(value + i * step);
    spu_output_push(v.data(), n);
}

// SDL reads its environment once, so the driver is chosen through its hint.
void use_driver(const char* name) { SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, name, SDL_HINT_OVERRIDE); }

// The newest audio trace event of a kind, or a record of kind 0.
PsxAudioTraceEvent last_event(uint32_t kind)
{
    static std::vector<PsxAudioTraceEvent> buf(4096);
    const uint32_t n = audio_trace_events_get(buf.data(), static_cast<uint32_t>(buf.size()));
    for (uint32_t i = n; i-- > 0;)
        if (buf[i].kind == kind) return buf[i];
    return PsxAudioTraceEvent{};
}

class HostAudio : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(blank_bios().empty());
        use_driver("dummy");
        unsetenv("VANDROSEL_AUDIO_LEGACY");
        memory_init(blank_bios().c_str());
        sio_init();
        spu_init();
        spu_catch_up();   // the SPU clock starts here; the guest clock stays still
        spu_output_flush();
        sdl_audio_reset();
        host_volume_set(100);
        g_auto_skip_fmv = 0;
        g_fmv_skip_total_table = g_fmv_skip_movie_id = 0;
        g_fmv_skip_end_total = 3;
        g_fmv_skip_no_xa = 0;
        g_fmv_skip_no_xa_hold = 4;
    }
    void TearDown() override
    {
        sdl_audio_session_close();
        sdl_audio_reset();
        psx_set_midframe_audio_pump(nullptr);
        spu_set_output_gate(nullptr);
        unsetenv("VANDROSEL_AUDIO_LEGACY");
    }
    // Opens a session in the chosen mode; paused: the device pulls nothing.
    void open(bool legacy, bool paused = true)
    {
        if (legacy) setenv("VANDROSEL_AUDIO_LEGACY", "1", 1);
        else unsetenv("VANDROSEL_AUDIO_LEGACY");
        sdl_audio_session_open(false, 180);
        ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
        if (paused) psx_sdl_audio_set_paused(sdl_audio_device, 1);
    }
    static uint64_t pushed() { return sdl_audio_drc() ? sdl_audio_drc()->frames_pushed.load() : 0; }
};

}  // namespace

TEST_F(HostAudio, OpensOneStreamAt44100S16Stereo)
{
    open(false);
    EXPECT_EQ(g_audio_host_rate, 44100);
    EXPECT_EQ(audio_trace_tap_rate(2), 44100);
    ASSERT_NE(sdl_audio_drc(), nullptr);
    EXPECT_EQ(sdl_audio_drc()->cap, 12382);
    EXPECT_EQ(sdl_audio_drc()->target_ms.load(), 180.0);
    EXPECT_EQ(sdl_audio_drc()->cfg.out_rate, 44100.0);

    // The stream layer answers with the request and refuses a second stream.
    PsxAudioSpec want{};
    want.freq = 44100;
    want.format = PSX_AUDIO_S16LE;
    want.channels = 2;
    want.samples = 1024;
    PsxAudioSpec have{};
    EXPECT_EQ(psx_sdl_audio_open(&want, &have), 0u);
    EXPECT_EQ(psx_sdl_audio_open(nullptr, &have), 0u);
    sdl_audio_session_close();
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_EQ(sdl_audio_drc(), nullptr);

    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO));
    have.freq = 1;
    have.userdata = &have;
    const uint32_t dev = psx_sdl_audio_open(&want, &have);
    ASSERT_NE(dev, 0u);
    EXPECT_EQ(have.freq, 44100);
    EXPECT_EQ(have.format, SDL_AUDIO_S16LE);
    EXPECT_EQ(have.channels, 2);
    EXPECT_EQ(have.samples, 1024);
    EXPECT_EQ(have.callback, nullptr);
    EXPECT_EQ(have.userdata, nullptr);
    EXPECT_EQ(psx_sdl_audio_resume(dev), 0);
    psx_sdl_audio_close();
    EXPECT_EQ(psx_sdl_audio_resume(dev), -1);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST_F(HostAudio, LegacyModeIsReadOnce)
{
    const struct {
        const char* why;
        const char* value;   // null: unset
        bool push;
    } cases[] = {
        {"unset", nullptr, false}, {"empty", "", false}, {"0", "0", false}, {"0 and more", "0yes", false},
        {"1", "1", true},          {"yes", "yes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        sdl_audio_reset();
        if (c.value != nullptr) setenv("VANDROSEL_AUDIO_LEGACY", c.value, 1);
        else unsetenv("VANDROSEL_AUDIO_LEGACY");
        EXPECT_EQ(audio_legacy_mode(), c.push);
        setenv("VANDROSEL_AUDIO_LEGACY", c.push ? "0" : "1", 1);   // too late: the mode is fixed
        EXPECT_EQ(audio_legacy_mode(), c.push);
        int legacy = -1;
        psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, &legacy, nullptr);
        EXPECT_EQ(legacy, c.push ? 1 : 0);
    }
}

TEST_F(HostAudio, OnePumpTakesTheNewest2048FramesAndDropsTheRest)
{
    open(false);
    spu_ring_put(3000, 0, 1);   // frame i holds i
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(pushed(), 2048u);
    EXPECT_EQ(last_event(AUDIO_EV_RENDER).a, 2048u);
    // The first frame the buffer got is frame 952.
    const RabState* drc = sdl_audio_drc();
    const uint64_t first = static_cast<uint64_t>(drc->write_pos - 2048) % static_cast<uint64_t>(drc->cap);
    EXPECT_EQ(drc->ring[2 * first], 952.0f / 32768.0f);

    // Push mode: the same cap, now visible in the stream's queue.
    sdl_audio_session_close();
    sdl_audio_reset();
    open(true);
    spu_ring_put(3000, 0, 1);
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 2048u * 4);
}

TEST_F(HostAudio, FadeInSpreadsOverPumpsOf735Frames)
{
    const struct {
        const char* why;
        uint32_t index;
        int16_t expect;
    } pumps[4][3] = {
        {{"pump 1 starts at 0", 0, 0}, {"pump 1 ends at 734/1764", 734, 4160}, {"", 734, 4160}},
        {{"pump 2 starts at 735/1764", 0, 4166}, {"pump 2 ends at 1469/1764", 734, 8327}, {"", 734, 8327}},
        {{"pump 3 starts at 1470/1764", 0, 8333}, {"pump 3 reaches 1763/1764", 293, 9994}, {"then unscaled", 294, 10000}},
        {{"pump 4 unscaled", 0, 10000}, {"", 400, 10000}, {"", 734, 10000}},
    };
    sdl_audio_fadein_left = SDL_AUDIO_FADE_FRAMES;
    for (const auto& pump : pumps) {
        std::vector<int16_t> frames(2 * 735, 10000);
        sdl_audio_scale(frames.data(), 735);
        for (const auto& c : pump) {
            SCOPED_TRACE(c.why);
            EXPECT_EQ(frames[2 * c.index], c.expect);
            EXPECT_EQ(frames[2 * c.index + 1], c.expect);
        }
    }
    EXPECT_EQ(sdl_audio_fadein_left, 0);
}

TEST_F(HostAudio, VolumeScalesTruncatingTowardZero)
{
    const struct {
        int32_t volume;
        int16_t in[4], out[4];
    } cases[] = {
        {100, {3, -3, 32767, -32768}, {3, -3, 32767, -32768}},
        {50, {3, -3, 32767, -32768}, {1, -1, 16383, -16384}},
        {0, {3, -3, 32767, -32768}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        host_volume_set(c.volume);
        int16_t frames[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        sdl_audio_scale(frames, 2);
        for (int i = 0; i < 4; i++) EXPECT_EQ(frames[i], c.out[i]) << i;
    }
}

// A movie (MDEC decodes without XA, with fmv_skip_no_xa): the first skipping
// frame fades out what was pending and mutes; the skip holds for the hold
// frames after the last decode; 8 hangover frames stay silent; the next
// frame unmutes with a fade-in.
TEST_F(HostAudio, MovieSkipMutesHoldsOverAndFadesBackIn)
{
    open(true);
    sio_connect_pad(0);
    g_auto_skip_fmv = 1;
    g_fmv_skip_no_xa = 1;
    uint64_t frame = 1;

    spu_ring_put(1000, 8000);
    ++g_mdec_decode_count;
    EXPECT_EQ(sdl_audio_update(0, frame++), 1);
    EXPECT_EQ(last_event(AUDIO_EV_MUTE).a, 1000u);
    EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 1000u * 4);   // the fade-out went out
    EXPECT_EQ(sdl_audio_gate(), 1);
    EXPECT_EQ(spu_output_suppressed(0, 1), 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);   // START held for the game

    for (int i = 0; i < 2; i++) {   // the movie goes on: still skipping, nothing more played
        ++g_mdec_decode_count;
        spu_ring_put(100, 8000);
        EXPECT_EQ(sdl_audio_update(0, frame++), 1);
    }
    int held = 0;
    while (sdl_audio_update(0, frame++) == 1) held++;   // no more decodes: the hold runs out
    EXPECT_EQ(held, 3);
    for (int i = 1; i < SDL_AUDIO_MOVIE_HANGOVER_FRAMES; i++) {   // the frame that ended the hold was the first
        EXPECT_EQ(sdl_audio_update(0, frame++), 0);
        EXPECT_EQ(sdl_audio_gate(), 1);
    }
    EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 1000u * 4);
    const uint64_t unmutes = audio_trace_events_total();

    spu_ring_put(100, 8000);
    EXPECT_EQ(sdl_audio_update(0, frame++), 0);
    EXPECT_EQ(sdl_audio_gate(), 0);
    EXPECT_GT(audio_trace_events_total(), unmutes);
    const PsxAudioTraceEvent u = last_event(AUDIO_EV_UNMUTE);
    EXPECT_EQ(u.a, 1764u);
    EXPECT_EQ(u.b, 0u);
    EXPECT_EQ(sdl_audio_fadein_left, 1764 - 300);   // what was pending is played, fading in
    EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 1300u * 4);
}

TEST_F(HostAudio, MovieSkipWritesTheEndTotalWhenTheTitleNamesItsTable)
{
    open(true);
    g_auto_skip_fmv = 1;
    g_fmv_skip_no_xa = 1;
    g_fmv_skip_total_table = 0x80100000;
    g_fmv_skip_movie_id = 0x80100100;
    g_fmv_skip_end_total = 7;
    psx_write_byte_raw(0x80100100, 2);
    psx_write_half_raw(0x80100004, 0x1234);
    ++g_mdec_decode_count;
    EXPECT_EQ(sdl_audio_update(0, 1), 1);
    EXPECT_EQ(psx_read_half_raw(0x80100004), 7u);
    EXPECT_EQ(psx_read_half_raw(0x80100000), 0u);
}

TEST_F(HostAudio, LoadAccelerationSinkDiscardsAndCountsThenFadesIn)
{
    open(true);
    g_turbo_audio_sink_enabled = 1;
    spu_ring_put(3000, 8000);
    EXPECT_EQ(sdl_audio_update(1, 1), 0);
    EXPECT_EQ(sdl_audio_gate(), 2);
    EXPECT_EQ(g_turbo_audio_sink_active.load(), 1);
    EXPECT_EQ(g_turbo_audio_sink_frames.load(), 3000u);
    EXPECT_EQ(last_event(AUDIO_EV_SINK_DROP).a, 3000u);
    EXPECT_EQ(last_event(AUDIO_EV_MUTE).b, 2u);
    EXPECT_EQ(spu_output_available(), 0u);

    spu_ring_put(300, 8000);   // the mid-frame pump discards too while the sink is on
    sdl_audio_pump_midframe();
    EXPECT_EQ(g_turbo_audio_sink_frames.load(), 3300u);
    EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 0u);

    spu_ring_put(500, 8000);
    EXPECT_EQ(sdl_audio_update(0, 2), 0);
    EXPECT_EQ(sdl_audio_gate(), 0);
    EXPECT_EQ(g_turbo_audio_sink_active.load(), 0);
    const PsxAudioTraceEvent u = last_event(AUDIO_EV_UNMUTE);
    EXPECT_EQ(u.a, 1764u);
    EXPECT_EQ(u.b, 2u);
    EXPECT_EQ(sdl_audio_fadein_left, 1764 - 500);
    EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 500u * 4);
}

TEST_F(HostAudio, AStateLoadMakesTheNextPumpSilent)
{
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "push mode" : "pull mode");
        sdl_audio_session_close();
        sdl_audio_reset();
        open(legacy);
        spu_ring_put(1500, 8000);
        g_audio_cycle_resync = 1;   // what a state load sets
        sdl_audio_pump(false);
        EXPECT_EQ(spu_output_available(), 0u);
        EXPECT_EQ(g_audio_cycle_resync, 0);
        EXPECT_EQ(pushed(), 0u);
        EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 0u);
        EXPECT_EQ(g_audio_unmute_resync, legacy ? 0 : 1);
    }
}

TEST_F(HostAudio, MidFramePumpHandsOverFrom256FramesOrAfterAVblank)
{
    open(false);
    sdl_audio_pump_midframe();   // the session's first pump has been taken
    spu_ring_put(100, 1000);
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 100u);
    spu_ring_put(156, 1000);
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(pushed(), 256u);

    spu_ring_put(10, 1000);
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 10u);
    ++g_vblank_raise_count;      // the call right after a vblank hands over whatever waits
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(pushed(), 266u);

    g_auto_skip_fmv = 1;         // muted by a movie: the mid-frame pump does nothing
    g_fmv_skip_no_xa = 1;
    ++g_mdec_decode_count;
    sdl_audio_update(0, 1);
    spu_ring_put(300, 1000);
    ++g_vblank_raise_count;
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 300u);
}

TEST_F(HostAudio, StatisticsPerMode)
{
    // Push mode: 17,640 queued bytes are 100 ms.
    open(true);
    std::vector<uint8_t> pcm(17640, 0);
    ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, pcm.data(), 17640), 0);
    double fill = -1, target = -1, trim = -1;
    uint64_t under = 99, over = 99;
    int legacy = -1, rate = -1;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &trim, &legacy, &rate), 1);
    EXPECT_DOUBLE_EQ(fill, 100.0);
    EXPECT_EQ(target, 0.0);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(under, 0u);
    EXPECT_EQ(over, 0u);

    // Pull mode: the buffer's figures.
    sdl_audio_session_close();
    sdl_audio_reset();
    open(false);
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &trim, &legacy, &rate), 1);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(legacy, 0);

    // No device: 0, and a fill of 0.
    sdl_audio_session_close();
    sdl_audio_reset();
    sdl_audio_session_open(true, 180);
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &trim, nullptr, nullptr), 0);
    EXPECT_EQ(fill, 0.0);
    EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(HostAudio, WithoutADeviceThePumpsKeepDrainingSilently)
{
    const struct {
        const char* why;
        const char* driver;
        bool headless;
    } cases[] = {{"headless", "dummy", true}, {"no such driver", "no-such-driver", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        sdl_audio_reset();
        use_driver(c.driver);
        spu_ring_put(500, 1000);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        sdl_audio_session_open(c.headless, 180);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sdl_audio_device, 0u);
        EXPECT_EQ(out + err, "") << out << err;
        EXPECT_EQ(spu_output_available(), 0u);   // the session's first pump drained the ring
        spu_ring_put(5000, 1000);
        sdl_audio_pump(false);
        EXPECT_EQ(spu_output_available(), 0u);
        EXPECT_EQ(sdl_audio_update(0, 1), 0);
        sdl_audio_session_close();
    }
}

// A running device on the dummy driver: a second of frames pumped at the
// host frame's pace reaches the device through the buffer.
TEST_F(HostAudio, FramesFlowToARunningDevice)
{
    open(false, false);
    const uint64_t t0 = SDL_GetTicks();
    for (int f = 0; f < 60; f++) {
        spu_ring_put(735, static_cast<int16_t>(f & 1 ? 9000 : -9000));
        sdl_audio_update(0, static_cast<uint64_t>(f));
        while (SDL_GetTicks() < t0 + 1000 * static_cast<uint64_t>(f + 1) / 60) SDL_Delay(1);
    }
    // The device pulls on its own thread at its own pace: under a loaded
    // machine it may lag the pushes, so wait (up to two seconds) for it.
    const RabState* drc = sdl_audio_drc();
    ASSERT_NE(drc, nullptr);
    PsxAudioTraceStats st;
    for (int wait = 0; wait < 200; wait++) {
        audio_trace_get_stats(&st);
        if (drc->frames_pulled.load() > 30000u && st.audible[2] > 1000u) break;
        SDL_Delay(10);
    }
    EXPECT_EQ(drc->frames_pushed.load(), 60u * 735);
    EXPECT_GT(drc->frames_pulled.load(), 30000u);
    // No overflow check here: a device thread starved by a loaded machine
    // lets the buffer fill and drop its oldest frames, which is the buffer
    // doing its job (its overflow rule has its own exact test).
    double fill = 0;
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_GT(fill, 0.0);
    EXPECT_GT(st.audible[2], 1000u);   // the device got sound, not only the priming silence
}

// The data request: the callback fills pieces of at most 16 KiB.
TEST_F(HostAudio, FeedFillsTheRequestInPiecesOf16KiB)
{
    static std::vector<int> s_pieces;
    s_pieces.clear();
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO));
    PsxAudioSpec want{};
    want.freq = 44100;
    want.format = PSX_AUDIO_S16LE;
    want.channels = 2;
    want.callback = [](void*, uint8_t* buf, int bytes) {
        s_pieces.push_back(bytes);
        std::memset(buf, 0, static_cast<size_t>(bytes));
    };
    const uint32_t dev = psx_sdl_audio_open(&want, nullptr);   // paused: the device asks nothing
    ASSERT_NE(dev, 0u);
    const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 44100};
    SDL_AudioStream* side = SDL_CreateAudioStream(&spec, &spec);
    ASSERT_NE(side, nullptr);
    psx_sdl3_audio_feed(nullptr, side, 40000, 40000);
    EXPECT_EQ(s_pieces, (std::vector<int>{16384, 16384, 7232}));
    EXPECT_EQ(SDL_GetAudioStreamAvailable(side), 40000);
    SDL_DestroyAudioStream(side);
    psx_sdl_audio_close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
