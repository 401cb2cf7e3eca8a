// Audio trace taps and event ring.
#include "spu_test_util.h"

namespace {

TEST(AudioTrace, TapCountsNonzeroAudibleAndPeak)
{
    audio_trace_init();
    // Three stereo pairs, (0, -1), (0, 257) and (-32768, 5): each has a nonzero sample, so all
    // three count as nonzero.
    const int16_t f[6] = {0, -1, 0, 257, -32768, 5};
    audio_trace_pcm(2, f, 3);
    PsxAudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.frames[2], 3u);
    EXPECT_EQ(s.nonzero[2], 3u);
    EXPECT_EQ(s.audible[2], 2u);   // (0, -1) is not audible
    // The peak is a magnitude, and that of -32768 does not fit an int16_t.
    EXPECT_EQ(s.peak[2], 32768);
    audio_trace_pcm(4, f, 3);
    audio_trace_pcm(1, nullptr, 3);
    audio_trace_pcm(1, f, 0);
    EXPECT_EQ(audio_trace_tap_total(1), 0u);
    EXPECT_EQ(audio_trace_tap_total(9), 0u);
    audio_trace_set_tap_rate(2, 48000);
    // A rate of 0 is ignored, so the 48000 set just before stays.
    audio_trace_set_tap_rate(2, 0);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000);
    EXPECT_EQ(audio_trace_tap_rate(7), 44100);
    EXPECT_EQ(audio_trace_dump_wav(0, "x.wav", 10), -1);
}

TEST(AudioTrace, PumpCountersAndWaterMarks)
{
    audio_trace_init();
    PsxAudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.queue_lowater, 0u);   // none yet reads 0
    audio_trace_note_frame(77);
    // The last argument feeds the queue water marks: 3000 becomes the high one and 1000 the low
    // one.
    audio_trace_event(AUDIO_EV_RENDER, 512, 3000);
    audio_trace_event(AUDIO_EV_RENDER, 512, 1000);
    audio_trace_event(AUDIO_EV_SKIP, 7, 0);
    audio_trace_event(AUDIO_EV_UNDERRUN, 1, 2);
    audio_trace_event(AUDIO_EV_MUTE, 0, 0);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 2u);
    EXPECT_EQ(s.queue_hiwater, 3000u);
    EXPECT_EQ(s.queue_lowater, 1000u);
    EXPECT_EQ(s.pump_skips, 1u);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(s.mutes, 1u);
    EXPECT_EQ(s.events_total, 5u);
    PsxAudioTraceEvent e[2];
    // Asking for fewer events than are held gives the newest, oldest first: here the underrun,
    // then the mute, which carries the frame number noted before the events.
    ASSERT_EQ(audio_trace_events_get(e, 2), 2u);
    EXPECT_EQ(e[0].kind, AUDIO_EV_UNDERRUN);
    EXPECT_EQ(e[1].frame, 77u);
    EXPECT_STREQ(audio_trace_kind_name(AUDIO_EV_CD_PUSH), "CD_PUSH");
    EXPECT_STREQ(audio_trace_kind_name(AUDIO_EV_DMA_FROM_SPU), "?");
}

TEST(AudioTrace, RingKeepsTheNewest)
{
    audio_trace_init();
    // One event more than the ring holds, so the event with sequence number 0 is overwritten and 1
    // becomes the oldest.
    for (uint32_t i = 0; i < AUDIO_TRACE_EVENTS + 1; i++) audio_trace_event(AUDIO_EV_REG, 0, i);
    static PsxAudioTraceEvent e[AUDIO_TRACE_EVENTS];
    // The count is capped at the ring's size, which keeps the copy inside e.
    ASSERT_EQ(audio_trace_events_get(e, AUDIO_TRACE_EVENTS + 5), AUDIO_TRACE_EVENTS);
    EXPECT_EQ(e[0].seq, 1u);
    EXPECT_EQ(e[AUDIO_TRACE_EVENTS - 1].b, AUDIO_TRACE_EVENTS);
    EXPECT_EQ(audio_trace_events_get(nullptr, 1), 0u);
}

// SPU register writes are traced as REG events with the address and value.
TEST(AudioTrace, SpuWritesAreTraced)
{
    audio_trace_init();
    spu_write(0x1F801D80, 0x1234);
    PsxAudioTraceEvent e;
    // ASSERT stops the test here if nothing was recorded, since e would be read uninitialised.
    ASSERT_EQ(audio_trace_events_get(&e, 1), 1u);
    EXPECT_EQ(e.kind, AUDIO_EV_REG);
    EXPECT_EQ(e.a, 0x1F801D80u);
    EXPECT_EQ(e.b, 0x1234u);
}

}  // namespace
