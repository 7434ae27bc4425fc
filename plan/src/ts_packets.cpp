// SPDX-License-Identifier: MIT
// MPEG-TS's packets as ffmpeg 5.1's muxer cuts them: the audio's PES, the tables and PCRs, and
// the video's packets at a payload, with the largest payload that fits a file.
#include "mux.h"
#include "wide.h"

#include <quorvin/plan/budget.h>

#include <algorithm>
#include <stdexcept>

namespace quorvin::plan::detail {
namespace {

// MPEG-TS as ffmpeg 5.1's muxer packs it with its defaults (measured on its files): 188-byte
// packets of 4 header bytes; one PES a video frame; audio frames gathered into PES of at most
// 2930 bytes; each PES starts a packet and its last packet is filled up with stuffing.
constexpr std::uint64_t kTsPacket = 188;
constexpr std::uint64_t kTsPayload = 184;
constexpr std::uint64_t kM2tsTimestamp = 4;
constexpr std::uint64_t kM2tsAlignedUnit = 32; // packets: the file ends on a 6144-byte unit
constexpr std::uint64_t kTsAudioPesPayload = 2930;
constexpr std::uint64_t kTsAudioPesHeader = 16; // a PES header with a PTS, a random-access flag
constexpr std::uint64_t kTsVideoFrame = 6 + 19; // an access unit delimiter, a PES header with DTS
constexpr std::uint64_t kTsPcr = 8;             // an adaptation field holding a PCR
// The stuffing expected in each video frame's last packet, its size being unknown: a little over
// half a payload, which ffmpeg's files show from 0.46 to 0.53 of a packet at frames of 1 KB to
// 60 KB; frames under two packets on average spill into a further packet more often, for 6 %
// of what they fall short of two (0.30 a frame at 100 B).
constexpr std::uint64_t kTsFrameStuffing = 100;
constexpr std::uint64_t kTsSmallFrameSpill = 6;
constexpr std::uint64_t kTsAdts = 7; // AAC frames are given their ADTS headers

// The muxer holds at most 120 ms of Opus in one PES: 5 frames of 20 ms on its files.
constexpr std::uint64_t kTsOpusFramesPerPes = 5;

// The header the muxer gives each audio frame: ADTS for AAC; Opus's control header (a prefix,
// its size in bytes of 255, trimming), 4 bytes a frame on ffmpeg's files; PCM's 3.
std::uint64_t TsFrameHeader(AudioCodec codec) {
    switch (codec) {
    case AudioCodec::Aac:
        return kTsAdts;
    case AudioCodec::Opus:
        return 4;
    case AudioCodec::Pcm:
        return 3;
    default:
        return 0;
    }
}

struct TsAudio {
    std::uint64_t packets = 0;
    std::uint64_t pes = 0;
    std::uint64_t frames_per_pes = 0;
};

// One audio track's packets: frames of the track's average size gathered while they fit.
TsAudio TsAudioPackets(const AudioTrack& track, const Rational& duration) {
    const std::uint64_t frames = AudioFramesOf(track, duration);
    if (frames == 0) {
        return {};
    }
    const std::uint64_t bytes =
        CheckedAdd(AudioBytesOf(track, duration), TsFrameHeader(track.codec) * frames);
    // Frames of no bytes (a track of 0 bit/s) all fit one PES.
    const std::uint64_t fit =
        bytes == 0
            ? frames
            : std::max<std::uint64_t>(1, detail::MulDivFloor(kTsAudioPesPayload, frames, bytes));
    const std::uint64_t per_pes =
        track.codec == AudioCodec::Opus ? std::min(fit, kTsOpusFramesPerPes) : fit;
    const std::uint64_t pes = MulDivCeil(frames, 1, per_pes);
    const auto packets = [&](std::uint64_t gathered) {
        return MulDivCeil(
            CheckedAdd(detail::MulDivCeil(gathered, bytes, frames), kTsAudioPesHeader), 1,
            kTsPayload);
    };
    // Opus frames vary in size, and its PES, cut by time, spill into one more packet one time
    // in five or so on ffmpeg's files (8.12 packets a PES where the average size fills 7.95).
    const std::uint64_t spill = track.codec == AudioCodec::Opus ? MulDivCeil(pes, 1, 5) : 0;
    return {CheckedAdd(
                CheckedAdd(Times(pes - 1, packets(per_pes)), packets(frames - (pes - 1) * per_pes)),
                spill),
            pes, per_pes};
}

// How often a table (or a PCR) due `1/per_second` seconds after the last is sent: with the next
// video frame, so every ceil(rate/per_second) frames; and once at the start.
std::uint64_t TsRepeats(const Rational& duration, const Rational& frame_rate,
                        std::uint64_t per_second) {
    const auto num = static_cast<std::uint64_t>(duration.num);
    const auto den = static_cast<std::uint64_t>(duration.den);
    if (frame_rate.num <= 0) {
        return MulDivCeil(num, per_second, den);
    }
    const auto rate_num = static_cast<std::uint64_t>(frame_rate.num);
    const auto rate_den = static_cast<std::uint64_t>(frame_rate.den);
    const std::uint64_t step = MulDivCeil(rate_num, 1, rate_den * per_second);
    return MulDivCeil(num, rate_num, den * rate_den * step) + 1;
}

// The tables go out before any PES that finds them due, some of the audio's too: with N PES over
// the running time D, one is due 1/per_second after the last and waits for the next PES, on average
// D/(2N) later, so they go out about D / (1/per_second + D/(2N)) times, and never less often than
// the video's frames alone would send them.
std::uint64_t TsTableRepeats(const Rational& duration, const Rational& frame_rate,
                             std::uint64_t per_second, std::uint64_t video_frames,
                             std::uint64_t audio_pes) {
    const std::uint64_t by_video = TsRepeats(duration, frame_rate, per_second);
    if (audio_pes == 0) {
        return by_video;
    }
    const auto num = static_cast<std::uint64_t>(duration.num);
    const auto den = static_cast<std::uint64_t>(duration.den);
    try {
        const std::uint64_t twice = Times(CheckedAdd(video_frames, audio_pes), 2);
        const std::uint64_t by_all =
            MulDivCeil(Times(num, per_second), twice,
                       CheckedAdd(Times(twice, den), Times(per_second, num))) +
            1;
        return std::max(by_video, by_all);
    } catch (const std::overflow_error&) {
        return by_video; // beyond 64 bits the video's count stands
    }
}
// The bytes a video PES carries besides the frames: an access unit delimiter and a PES header a
// frame, and the PCRs' adaptation fields.
std::uint64_t TsVideoPesExtra(const MuxCounts& counts) {
    return CheckedAdd(Times(counts.video_frames, kTsVideoFrame), Times(counts.ts_pcrs, kTsPcr));
}

// All of a file's packets. The video's frames (and any extra data) go in PES of their own, whose
// last packets are padded by half a payload on average, the sizes of the frames being unknown.
std::uint64_t TsPackets(const MuxCounts& counts, std::uint64_t payload_bytes) {
    const std::uint64_t video =
        payload_bytes > counts.audio_bytes ? payload_bytes - counts.audio_bytes : 0;
    const std::uint64_t pes = CheckedAdd(video, TsVideoPesExtra(counts));
    // Frames under two packets on average leave more: a share of them spills into a second.
    const std::uint64_t two_packets = Times(counts.video_frames, 2 * kTsPayload);
    const std::uint64_t spill =
        pes < two_packets ? (two_packets - pes) * kTsSmallFrameSpill / 100 : 0;
    const std::uint64_t video_packets =
        MulDivCeil(CheckedAdd(CheckedAdd(pes, Times(counts.video_frames, kTsFrameStuffing)), spill),
                   1, kTsPayload);
    return CheckedAdd(CheckedAdd(video_packets, counts.ts_audio_packets), counts.ts_table_packets);
}

} // namespace

void CountTsPackets(const MuxLayout& layout, MuxCounts& counts) {
    const bool video = layout.frame_rate.num > 0;
    std::uint64_t audio_pes = 0;
    counts.audio_bytes = AudioBytesOf(layout.audio, layout.duration);
    for (const AudioTrack& track : layout.audio) {
        const TsAudio packets = TsAudioPackets(track, layout.duration);
        counts.ts_audio_packets = CheckedAdd(counts.ts_audio_packets, packets.packets);
        // A PES carries the time of its first frame: one that gathers for longer than a
        // video frame is written after a frame has sent the tables, so it sends none.
        if (!video ||
            CompareProducts(packets.frames_per_pes * SamplesPerFrame(track.codec),
                            static_cast<std::uint64_t>(layout.frame_rate.num), track.sample_rate,
                            static_cast<std::uint64_t>(layout.frame_rate.den)) < 0) {
            audio_pes = CheckedAdd(audio_pes, packets.pes);
        }
    }
    // A PCR every so many whole frames as fit in 100 ms; PAT and PMT every 100 ms and the
    // SDT every 500 ms.
    if (video) {
        const std::uint64_t pcr_frames = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(layout.frame_rate.num) /
                   (static_cast<std::uint64_t>(layout.frame_rate.den) * 10));
        counts.ts_pcrs = MulDivCeil(counts.video_frames, 1, pcr_frames);
    }
    counts.ts_table_packets =
        2 * TsTableRepeats(layout.duration, layout.frame_rate, 10, counts.video_frames, audio_pes) +
        TsTableRepeats(layout.duration, layout.frame_rate, 2, counts.video_frames, audio_pes);
}

std::uint64_t TsPacketBytes(Container container) {
    return container == Container::M2ts ? kTsPacket + kM2tsTimestamp : kTsPacket;
}

std::uint64_t TsFilePackets(Container container, const MuxCounts& counts,
                            std::uint64_t payload_bytes) {
    const std::uint64_t packets = TsPackets(counts, payload_bytes);
    return container == Container::M2ts
               ? MulDivCeil(packets, 1, kM2tsAlignedUnit) * kM2tsAlignedUnit
               : packets;
}

std::optional<std::uint64_t> LargestTsPayload(Container container, const MuxCounts& counts,
                                              std::uint64_t space, std::uint64_t budget) {
    std::uint64_t packets = space / TsPacketBytes(container);
    if (container == Container::M2ts) {
        packets = packets / kM2tsAlignedUnit * kM2tsAlignedUnit;
    }
    const std::uint64_t others = CheckedAdd(counts.ts_audio_packets, counts.ts_table_packets);
    if (packets < others) {
        return std::nullopt;
    }
    // ceil((pes + stuffing) / 184) <= video packets, for frames of two packets or more;
    // smaller ones are left to the caller's search.
    const std::uint64_t room = Times(packets - others, kTsPayload);
    const std::uint64_t stuffing = Times(counts.video_frames, kTsFrameStuffing);
    const std::uint64_t extra = TsVideoPesExtra(counts);
    if (room < stuffing || room - stuffing < extra ||
        room - stuffing < Times(counts.video_frames, 2 * kTsPayload)) {
        return std::nullopt;
    }
    const std::uint64_t video = room - stuffing - extra;
    return std::min(budget, CheckedAdd(video, counts.audio_bytes));
}

} // namespace quorvin::plan::detail
