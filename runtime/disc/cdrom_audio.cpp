// cdrom_audio.cpp - the drive's audio output: XA-ADPCM sectors met by a read
// stream, decoded as they pass, and CD-DA playback of audio tracks on its own
// single-speed clock with position reports and track-end notices. Both end
// as 44,100 Hz stereo frames, after the CD volume matrix, in the SPU's CD
// audio input. Fixed static buffers; nothing allocates.
#include <cstdlib>
#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/cdrom_xa.h"
#include "disc/iso_reader_c.h"

void spu_cd_audio_push(const int16_t* frames, uint32_t count);
void audio_trace_event(uint32_t kind, int a, uint32_t b);

namespace {

constexpr uint32_t AUDIO_EV_XA_ZERO = 9;   // the audio trace's silent-run event

// The buffers hold interleaved left and right samples, hence two entries a frame. Each sector
// overwrites them, so nothing may keep a pointer into them past the call.
int16_t s_src[2 * CD_XA_MAX_SOURCE_FRAMES];
int16_t s_out[2 * CD_XA_MAX_OUTPUT_FRAMES];
// A raw audio sector is 2352 bytes, and at four bytes a stereo frame that makes 588 frames.
int16_t s_cdda[2 * 588];

// Reports runs of 64 or more silent frames to the audio trace.
void trace_silent_runs(const int16_t* f, int32_t count, int32_t lba, uint32_t tag)
{
    int32_t start = -1;
    // The loop runs one step past the end so that a run reaching the last frame is closed and
    // reported too. The bounds test comes first in the condition, so the frame at count is not
    // read.
    for (int32_t i = 0; i <= count; ++i) {
        const bool silent = i < count && f[2 * i] == 0 && f[2 * i + 1] == 0;
        if (silent) {
            if (start < 0) start = i;
            continue;
        }
        if (start >= 0 && i - start >= 64) {
            // Length takes the low 14 bits, capped so that it cannot spill into the start index
            // above it. A run of 100 frames from frame 2 gives 100 | 2 << 14 = 32868. The tag sits
            // at bit 28, above both while the start is below 16384.
            const uint32_t len = static_cast<uint32_t>(i - start) > 0x3FFF ? 0x3FFFu : static_cast<uint32_t>(i - start);
            audio_trace_event(AUDIO_EV_XA_ZERO, lba, (len | (static_cast<uint32_t>(start) << 14)) + tag);
        }
        start = -1;
    }
}

uint32_t xa_ident(const CdSectorInfo& info)
{
    return static_cast<uint32_t>(info.file) << 16 | static_cast<uint32_t>(info.channel) << 8 | info.coding;
}

}  // namespace

// Returns 1 when the sector was decoded and sent to the SPU, and 0 when the mode, the mute, the
// filter or an unsupported format kept it from playing.
int cd_maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba, const CdSectorInfo& info)
{
    if (raw == nullptr || !(g_cd.mode & CD_MODE_XA_ADPCM) || g_cd.cd_muted || info.mode_byte != 2) return 0;
    // In an XA subheader 0x40 marks a real-time sector and 0x04 an audio one, and both must be
    // set.
    if ((info.submode & 0x44) != 0x44) return 0;
    if ((g_cd.mode & CD_MODE_XA_FILTER) &&
        (info.file != g_cd.filter_file || info.channel != g_cd.filter_channel)) {
        cd_trace(CD_TR_XA_FILTERED, 0, static_cast<int32_t>(xa_ident(info)), 0);
        return 0;
    }
    // Bits 2-3 of the coding byte choose the rate, 0 for 37,800 Hz and 1 for 18,900 Hz. Bits 4-5
    // choose the sample width, and only 0, the 4-bit form, is accepted. The other codes are traced
    // and refused before any stream state changes.
    const uint32_t rate_code = (info.coding >> 2) & 3;
    if (rate_code > 1 || ((info.coding >> 4) & 3) != 0) {
        cd_trace(CD_TR_CANCEL_REJECT, 0, static_cast<int32_t>(xa_ident(info)), 0);
        return 0;
    }
    const int32_t rate = rate_code == 0 ? 37800 : 18900;

    // ADPCM predicts each sample from the two before it, so the history carries over from sector
    // to sector of one stream. A new file, channel or coding starts from silence, as the old
    // samples would distort its first block.
    if (!(g_cd.xa_stream_active && g_cd.xa_stream_file == info.file && g_cd.xa_stream_channel == info.channel &&
          g_cd.xa_stream_coding == info.coding)) {
        std::memset(g_cd.xa_hist, 0, sizeof g_cd.xa_hist);
        g_cd.xa_stream_active = 1;
        g_cd.xa_stream_file = info.file;
        g_cd.xa_stream_channel = info.channel;
        g_cd.xa_stream_coding = info.coding;
    }
    CdXaHistory left{g_cd.xa_hist[0][0], g_cd.xa_hist[0][1]};
    CdXaHistory right{g_cd.xa_hist[1][0], g_cd.xa_hist[1][1]};
    const int32_t src_frames = cdrom_xa_decode_sector(raw, (info.coding & 1) != 0, &left, &right, s_src);
    g_cd.xa_hist[0][0] = left.newest;
    g_cd.xa_hist[0][1] = left.older;
    g_cd.xa_hist[1][0] = right.newest;
    g_cd.xa_hist[1][1] = right.older;

    const int32_t n = cdrom_xa_resample(s_src, src_frames, rate, s_out, CD_XA_MAX_OUTPUT_FRAMES);
    cdrom_cd_volume_apply(s_out, n, g_cd.cd_decode_vol);
    // The source is checked before resampling and volume, the output after both. A run found only
    // in the output therefore points to those stages rather than to the disc data.
    trace_silent_runs(s_src, src_frames, lba, 0);
    trace_silent_runs(s_out, n, lba, 0x10000000);
    spu_cd_audio_push(s_out, static_cast<uint32_t>(n));
    // The frame count is stored in units of 32 to fit a byte: 2352 frames give 73, and 8192 would
    // wrap to 0.
    cd_trace(CD_TR_XA_PLAYED, 0,
             static_cast<int32_t>(static_cast<uint32_t>(info.file) << 24 | static_cast<uint32_t>(info.channel) << 16 |
                                  static_cast<uint32_t>(info.coding) << 8 | ((n / 32) & 0xFF)),
             0);
    return 1;
}

//---- CD-DA -----------------------------------------------------------------------------------------
namespace {

// There are 75 sectors to a second and 4500 to a minute. 4650 sectors come out as 01:02:00.
void put_bcd_msf(uint8_t* p, int32_t sectors)
{
    p[0] = cd_to_bcd(sectors / 4500);
    p[1] = cd_to_bcd((sectors / 75) % 60);
    p[2] = cd_to_bcd(sectors % 75);
}

// Type 1 position report for the sector about to sound, when report mode is
// on, the flag is free and the sector opens a tenth of a second.
void maybe_report(const int16_t* frames)
{
    // A report that finds an interrupt still unacknowledged is dropped, not queued.
    if (!(g_cd.mode & CD_MODE_REPORT) || g_cd.irq_flag != 0) return;
    // Disc time counts from 150 sectors, two seconds, before LBA 0. The clamp keeps the BCD digits
    // from seeing a negative number.
    const int32_t abs = g_cd.cdda_lba + 150 > 0 ? g_cd.cdda_lba + 150 : 0;
    const int32_t sect = abs % 4500 % 75;
    if (sect % 10 != 0) return;
    const int32_t start = static_cast<int32_t>(iso_cdda_track_start_lba(g_cd.iso, g_cd.cdda_track));
    uint8_t b[8];
    b[0] = g_cd.stat;
    b[1] = cd_to_bcd(g_cd.cdda_track);
    // Index 0 is the pregap before the track's start and index 1 the track itself.
    b[2] = g_cd.cdda_lba >= start ? 1 : 0;
    // Reports alternate between the two clocks: sector 20 of a second gives absolute time, sector
    // 30 time within the track. Bit 7 of the seconds byte marks the latter and is free because BCD
    // seconds end at 0x59. In the pregap the absolute value makes the track time count down to
    // zero.
    if ((sect / 10) & 1) {
        put_bcd_msf(b + 3, std::abs(g_cd.cdda_lba - start));
        b[4] |= 0x80;
    } else {
        put_bcd_msf(b + 3, abs);
    }
    // The peak is taken from the left channel alone. The magnitude of -32768 is 32768, so it is
    // capped to stay within 15 bits.
    int32_t peak = 0;
    for (int i = 0; i < 588; ++i) {
        const int32_t v = std::abs(static_cast<int32_t>(frames[2 * i]));
        if (v > peak) peak = v;
    }
    if (peak > 0x7FFF) peak = 0x7FFF;
    b[6] = static_cast<uint8_t>(peak);
    b[7] = static_cast<uint8_t>(peak >> 8);
    cd_post(CD_INT_DATA_READY, b, 8);
}

// After a sector: at the track's end either stop with data end or go on into
// the next audio track. Returns true when playback stopped.
bool check_track_end(void)
{
    const int32_t count = iso_cdda_track_count(g_cd.iso);
    const int32_t t = g_cd.cdda_track;
    // A track ends where the next one's pregap begins. The last track, or a track number out of
    // range, runs to the end of the disc.
    const uint32_t end = (t >= 1 && t < count) ? iso_cdda_track_pregap_lba(g_cd.iso, t + 1)
                                               : iso_cdda_sector_count(g_cd.iso);
    if (static_cast<uint32_t>(g_cd.cdda_lba) < end) return false;
    const bool has_next = t >= 1 && t < count && iso_cdda_track_is_audio(g_cd.iso, t + 1);
    if ((g_cd.mode & CD_MODE_AUTOPAUSE) || !has_next) {
        g_cd.cdda_playing = 0;
        g_cd.cdda_track = 0;
        g_cd.cdda_delay = 0;
        g_cd.stat &= static_cast<uint8_t>(~CD_STAT_PLAYING);
        // An unacknowledged interrupt must not be overwritten, so the notice waits for
        // cd_process_cdda_stream to post it once the flag is clear.
        if (g_cd.irq_flag != 0) g_cd.cdda_data_end_pending = 1;
        else cd_post_stat(CD_INT_DATA_END);
        return true;
    }
    // Only the track number moves on. The LBA keeps counting, so the next track's pregap is played
    // through.
    g_cd.cdda_track = t + 1;
    return false;
}

}  // namespace

void cd_process_cdda_stream(uint32_t cycles)
{
    if (g_cd.cdda_playing) {
        // The delay is the number of cycles left until the next sector. The subtraction is done in
        // 64 bits because a large cycle count could overflow the 32-bit field.
        int64_t d = static_cast<int64_t>(g_cd.cdda_delay) - cycles;
        g_cd.cdda_delay = d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d);
        int played = 0;
        // A long step can owe several sectors, but one call plays 16 at most.
        while (g_cd.cdda_playing && g_cd.cdda_delay <= 0 && played < 16) {
            uint8_t raw[2352];
            // An unreadable sector plays as silence, and the position still advances so that
            // playback keeps its timing.
            if (g_cd.iso == nullptr || g_cd.cdda_lba < 0 ||
                !iso_read_cdda_sector(g_cd.iso, static_cast<uint32_t>(g_cd.cdda_lba), raw, sizeof raw))
                std::memset(raw, 0, sizeof raw);
            for (int i = 0; i < 2 * 588; ++i)
                s_cdda[i] = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)));
            // The report comes before mute and volume, so its peak is the level on the disc.
            maybe_report(s_cdda);
            if (g_cd.cd_muted) std::memset(s_cdda, 0, sizeof s_cdda);
            cdrom_cd_volume_apply(s_cdda, 588, g_cd.cd_decode_vol);
            spu_cd_audio_push(s_cdda, 588);
            ++g_cd.cdda_sectors_played;
            cd_trace(CD_TR_CDDA, 0, g_cd.cdda_lba, static_cast<uint8_t>(g_cd.cdda_track));
            g_cd.cdda_delay += CD_SECTOR_CYCLES;   // CD-DA plays at single speed whatever the mode says
            ++g_cd.cdda_lba;
            ++played;
            if (check_track_end()) break;
        }
        if (g_cd.cdda_playing && g_cd.cdda_delay <= 0) g_cd.cdda_delay = CD_SECTOR_CYCLES;   // drop the backlog
    }
    // This stands outside the playing test because playback has already stopped by the time a
    // notice is pending.
    if (g_cd.cdda_data_end_pending && g_cd.irq_flag == 0) {
        g_cd.cdda_data_end_pending = 0;
        cd_post_stat(CD_INT_DATA_END);
    }
}

int cdrom_xa_stream_active(void) { return g_cd.xa_stream_active; }
