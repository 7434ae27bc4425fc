// SPDX-License-Identifier: MIT
// The overhead of each container: the fitted terms, the counts they multiply, and the largest
// payload under a budget.
#include "mux.h"
#include "wide.h"

#include <quorvin/plan/overhead.h>

#include <algorithm>
#include <stdexcept>

namespace quorvin::plan {
namespace {

using detail::CheckedAdd;
using detail::CountMp4Chunks;
using detail::CountTsPackets;
using detail::IsTs;
using detail::LargestTsPayload;
using detail::MulDivCeil;
using detail::Times;
using detail::TsFilePackets;
using detail::TsPacketBytes;

std::uint64_t SecondsTimes(const Rational& duration, std::uint64_t per_second) {
    return MulDivCeil(static_cast<std::uint64_t>(duration.num), per_second,
                      static_cast<std::uint64_t>(duration.den));
}

} // namespace

OverheadModel ModelOf(Container container) {
    // Fitted by tools/overhead.py to tools/overhead-calibration.tsv (ffmpeg 5.1's muxers, stream
    // copies of 10 s to 2 h at 23.976 to 60 fps with 0 to 4 audio tracks, at 200 kbit/s (MPEG-TS
    // 1 Mbit/s) and 6 Mbit/s of video). The MP4 table terms (chunk offsets, chunk runs, audio
    // sample sizes) are the sizes of the entries themselves. MPEG-TS counts its packets
    // (TsAudioPackets and OverheadBytes); its terms here are fitted to what that count leaves.
    switch (container) {
    case Container::Mp4:
        return {.fixed_milli = 333'363,
                .per_track_milli = 532'348,
                .per_second_milli = 733,
                .per_video_frame_milli = 11'786,
                .per_audio_frame_milli = 0,
                .per_chunk_milli = 4'000,
                .per_chunk_run_milli = 12'000,
                .per_listed_audio_frame_milli = 4'000};
    case Container::Mkv:
        return {.fixed_milli = 460'684,
                .per_track_milli = 140'711,
                .per_second_milli = 11'613,
                .per_video_frame_milli = 6'934,
                .per_audio_frame_milli = 7'058};
    case Container::Webm:
        return {.fixed_milli = 262'227,
                .per_track_milli = 178'467,
                .per_second_milli = 12'432,
                .per_video_frame_milli = 6'766,
                .per_audio_frame_milli = 7'035};
    case Container::Avi:
        return {.fixed_milli = 1'638'674,
                .per_track_milli = 4'137'254,
                .per_second_milli = 13'655,
                .per_video_frame_milli = 48'209,
                .per_audio_frame_milli = 24'128};
    case Container::Ts:
        // What the packet count leaves (parameter sets before keyframes, frames without a DTS),
        // fitted before the stuffing was counted on the safe side; the terms per frame then
        // raised so that no row of tools/overhead-matrix.tsv comes out more than 0.1 % small.
        return {.fixed_milli = -2'924'649,
                .per_track_milli = 1'071'987,
                .per_second_milli = -102'109,
                .per_video_frame_milli = 2'000,
                .per_audio_frame_milli = 1'108};
    case Container::M2ts:
        return ModelOf(Container::Ts);
    case Container::None:
        break;
    }
    return {};
}

namespace {

constexpr std::uint64_t kLargeFile = std::uint64_t{1} << 32; // MP4 offsets take 8 bytes above
constexpr std::int64_t kAviEmptyChunkMilli = 24'000; // its 8-byte header and 16-byte index entry

MuxCounts Count(Container container, const MuxLayout& layout, bool replay) {
    MuxCounts counts;
    const bool video = layout.frame_rate.num > 0;
    counts.tracks = (video ? 1 : 0) + layout.audio.size();
    counts.video_frames = video ? VideoFramesOf(layout.frame_rate, layout.duration) : 0;
    for (const AudioTrack& track : layout.audio) {
        const std::uint64_t frames = AudioFramesOf(track, layout.duration);
        counts.audio_frames = CheckedAdd(counts.audio_frames, frames);
        if (!FixedFrameSize(track.codec)) {
            counts.listed_audio_frames = CheckedAdd(counts.listed_audio_frames, frames);
        }
    }
    if (container == Container::Avi) {
        // FLAC has no block size: the muxer counts its time in samples and fills each sample
        // that no packet starts on with an empty chunk.
        for (const AudioTrack& track : layout.audio) {
            if (track.codec == AudioCodec::Flac) {
                const std::uint64_t samples = SecondsTimes(layout.duration, track.sample_rate);
                const std::uint64_t frames = AudioFramesOf(track, layout.duration);
                counts.avi_empty_chunks =
                    CheckedAdd(counts.avi_empty_chunks, samples > frames ? samples - frames : 0);
            }
        }
    }
    if (IsTs(container)) {
        CountTsPackets(layout, counts);
    }
    if (container == Container::Mp4) {
        CountMp4Chunks(layout, replay, counts);
    }
    return counts;
}

} // namespace

MuxCounts CountMux(Container container, const MuxLayout& layout) {
    return Count(container, layout, false);
}

MuxCounts CountMuxByReplay(Container container, const MuxLayout& layout) {
    return Count(container, layout, true);
}

std::uint64_t OverheadBytes(Container container, const MuxLayout& layout,
                            std::uint64_t payload_bytes) {
    return OverheadBytes(container, CountMux(container, layout), layout.duration, payload_bytes);
}

namespace {

// What is added and what is taken away, in millibytes, summed apart: a fitted term may be
// negative.
struct Sums {
    std::uint64_t added = 0;
    std::uint64_t taken = 0;
};

std::uint64_t Magnitude(std::int64_t milli) {
    return milli < 0 ? 0 - static_cast<std::uint64_t>(milli) : static_cast<std::uint64_t>(milli);
}

// Every term but MPEG-TS's packets and the payload they carry.
Sums LinearSums(const OverheadModel& model, const MuxCounts& counts, const Rational& duration,
                std::uint64_t payload_bytes) {
    Sums sums;
    const auto term = [&](std::uint64_t milli, bool negative) {
        (negative ? sums.taken : sums.added) =
            CheckedAdd(negative ? sums.taken : sums.added, milli);
    };
    const auto times = [&](std::uint64_t count, std::int64_t milli) {
        term(Times(count, Magnitude(milli)), milli < 0);
    };
    term(Magnitude(model.fixed_milli), model.fixed_milli < 0);
    times(counts.tracks, model.per_track_milli);
    term(SecondsTimes(duration, Magnitude(model.per_second_milli)), model.per_second_milli < 0);
    times(counts.video_frames, model.per_video_frame_milli);
    times(counts.audio_frames, model.per_audio_frame_milli);
    term(MulDivCeil(payload_bytes, Magnitude(model.payload_per_mille_milli), 1000),
         model.payload_per_mille_milli < 0);
    times(counts.chunks, model.per_chunk_milli * (payload_bytes >= kLargeFile ? 2 : 1));
    times(counts.chunk_runs, model.per_chunk_run_milli);
    times(counts.listed_audio_frames, model.per_listed_audio_frame_milli);
    times(counts.avi_empty_chunks, kAviEmptyChunkMilli);
    return sums;
}

} // namespace

std::uint64_t OverheadBytes(Container container, const MuxCounts& counts, const Rational& duration,
                            std::uint64_t payload_bytes) {
    Sums sums = LinearSums(ModelOf(container), counts, duration, payload_bytes);
    if (IsTs(container)) {
        const std::uint64_t packets = TsFilePackets(container, counts, payload_bytes);
        sums.added = CheckedAdd(sums.added, Times(packets, TsPacketBytes(container) * 1000));
        sums.taken = CheckedAdd(sums.taken, Times(payload_bytes, 1000));
    }
    const std::uint64_t milli = sums.added > sums.taken ? sums.added - sums.taken : 0;
    return milli / 1000 + (milli % 1000 != 0 ? 1 : 0);
}

std::optional<std::uint64_t> LargestPayload(Container container, const MuxCounts& counts,
                                            const Rational& duration, std::uint64_t budget) {
    const OverheadModel model = ModelOf(container);
    if (model.payload_per_mille_milli != 0) {
        return std::nullopt; // the overhead grows with every payload byte
    }
    try {
        const Sums sums = LinearSums(model, counts, duration, 0);
        if (!IsTs(container)) {
            // One overhead below 4 GiB of payload and one above, where MP4's offsets double.
            const std::uint64_t small = OverheadBytes(container, counts, duration, 0);
            const std::uint64_t large = OverheadBytes(container, counts, duration, kLargeFile);
            if (budget >= large && budget - large >= kLargeFile) {
                return budget - large;
            }
            if (budget < small) {
                return std::nullopt;
            }
            return std::min(budget - small, kLargeFile - 1);
        }
        // file = max(payload, packet bytes x packets + ceil((added - taken) / 1000)), where only
        // the video's packets grow with the payload.
        constexpr auto kLimit = static_cast<std::uint64_t>(INT64_MAX);
        if (sums.added > kLimit || sums.taken > kLimit) {
            return std::nullopt;
        }
        const std::int64_t difference =
            static_cast<std::int64_t>(sums.added) - static_cast<std::int64_t>(sums.taken);
        const std::int64_t rest =
            difference >= 0 ? (difference + 999) / 1000 : -((-difference) / 1000);
        std::uint64_t space = budget;
        if (rest >= 0) {
            if (budget < static_cast<std::uint64_t>(rest)) {
                return std::nullopt;
            }
            space = budget - static_cast<std::uint64_t>(rest);
        } else {
            space = CheckedAdd(budget, Magnitude(rest));
        }
        return LargestTsPayload(container, counts, space, budget);
    } catch (const std::overflow_error&) {
        return std::nullopt;
    }
}

} // namespace quorvin::plan
