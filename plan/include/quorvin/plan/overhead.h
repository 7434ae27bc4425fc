// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/plan/units.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What a container adds to the streams it holds, as ffmpeg's muxers write it.
namespace quorvin::plan {

// M2ts comes last so that the others keep their values.
enum class Container { Mp4, Mkv, Webm, Avi, Ts, None, M2ts };

// "mp4", "mkv", "webm", "avi", "ts", "m2ts" (MPEG-TS in a Blu-ray's 192-byte packets) or "none"
// (no container: the streams alone). Throws InputError listing the choices.
Container ParseContainer(std::string_view text);
std::string_view NameOf(Container container);
// Every name ParseContainer takes, in the order of its message.
std::vector<std::string_view> ContainerNames();

enum class AudioCodec { Aac, Opus, Mp3, Ac3, Eac3, Flac, Pcm };

// "aac", "opus", "mp3", "ac3", "eac3", "flac", "pcm". Throws InputError listing the choices.
AudioCodec ParseAudioCodec(std::string_view text);
std::string_view NameOf(AudioCodec codec);
// Every name ParseAudioCodec takes, in the order of its message.
std::vector<std::string_view> AudioCodecNames();

// Samples in one coded frame (one packet): aac 1024, opus 960, mp3 1152, ac3/eac3 1536; flac as
// ffmpeg's encoder blocks it (4608); pcm as ffmpeg packs it (1024 samples a packet).
std::uint32_t SamplesPerFrame(AudioCodec codec);

// Whether every frame of the codec has the same size at a constant bit rate (ac3, eac3, pcm), so
// that a container can give one size for all. MP3 is not counted so: at 44.1 kHz its frames
// differ by a padding byte.
bool FixedFrameSize(AudioCodec codec);

inline constexpr std::uint32_t kDefaultSampleRate = 48000;
inline constexpr std::uint32_t kMinSampleRate = 8000;
inline constexpr std::uint32_t kMaxSampleRate = 768000;

// One audio track: either a bit rate (its bytes follow from the running time) or the exact size
// of a track already encoded. The codec and sample rate set its frame count, which the container
// pays for.
struct AudioTrack {
    std::uint64_t bps = 0;
    std::optional<std::uint64_t> bytes; // when set, the track's exact size; bps is ignored
    AudioCodec codec = AudioCodec::Aac;
    std::uint32_t sample_rate = kDefaultSampleRate;
};

// "KBPS[:CODEC[:RATE]]" (--audio-track 128:opus) and "BYTES[:CODEC[:RATE]]" (--audio-bytes
// 9600000:aac:44100). Throws InputError.
AudioTrack ParseAudioTrack(std::string_view text);
AudioTrack ParseAudioBytes(std::string_view text);

// The bytes of a track over a running time, rounded up.
std::uint64_t AudioBytesOf(const AudioTrack& track, const Rational& duration);
// The coded frames of a track over a running time, rounded up.
std::uint64_t AudioFramesOf(const AudioTrack& track, const Rational& duration);
// The video frames over a running time, rounded up.
std::uint64_t VideoFramesOf(const Rational& frame_rate, const Rational& duration);

// The overhead of one container: for MPEG-TS its packets counted as the muxer cuts them, plus a
// linear model whose terms are in thousandths of a byte
// (millibytes), so that fractional costs stay exact integers. A fitted term may come out slightly
// negative where another one takes its share; the sum is never below 0.
struct OverheadModel {
    std::int64_t fixed_milli = 0;
    std::int64_t per_track_milli = 0; // each stream, the video and every audio track
    std::int64_t per_second_milli = 0;
    std::int64_t per_video_frame_milli = 0;
    std::int64_t per_audio_frame_milli = 0;
    std::int64_t payload_per_mille_milli = 0; // per 1000 bytes of stream data
    std::int64_t per_chunk_milli = 0;         // MP4: a chunk's offset, doubled above 4 GiB
    std::int64_t per_chunk_run_milli = 0;     // MP4: a sample-to-chunk table entry
    std::int64_t per_listed_audio_frame_milli =
        0; // MP4: a size entry, for codecs of varying frames
};

// The measured constants for a container (tools/overhead-calibration.tsv).
OverheadModel ModelOf(Container container);

// What goes into a file besides its overhead.
struct MuxLayout {
    Rational duration;             // seconds
    Rational frame_rate{25, 1};    // video frames per second; 0 for a file without video
    std::vector<AudioTrack> audio; // each track's own framing
};

// What the overhead is counted on, for one running time. The muxer writes the packets of all
// streams in time order; in MP4 each run of one track's packets is a chunk, and each change in a
// track's packets per chunk a new sample-to-chunk entry. Those two are counted over a window of
// the running time (at most a minute and 4000 packets) and scaled to the whole.
struct MuxCounts {
    std::uint64_t tracks = 0;
    std::uint64_t video_frames = 0;
    std::uint64_t audio_frames = 0;
    std::uint64_t listed_audio_frames = 0; // those of codecs whose frames vary in size
    std::uint64_t chunks = 0;
    std::uint64_t chunk_runs = 0;
    // MPEG-TS: the audio's bytes (the rest of the payload is packed as video), its 188-byte
    // packets, the PCRs on the video and the packets of the repeated tables.
    std::uint64_t audio_bytes = 0;
    std::uint64_t ts_audio_packets = 0;
    std::uint64_t ts_pcrs = 0;
    std::uint64_t ts_table_packets = 0;
    // AVI: the empty chunks ffmpeg's muxer writes to keep FLAC's time, one a sample that no
    // packet starts on.
    std::uint64_t avi_empty_chunks = 0;
};
MuxCounts CountMux(Container container, const MuxLayout& layout);
// The same counts with MP4's interleaving replayed as the planner first did, comparing the
// packets' times as products and keeping no answer: slower, kept to hold CountMux to it.
MuxCounts CountMuxByReplay(Container container, const MuxLayout& layout);

// The bytes the container adds to streams of payload_bytes in all (video + audio + extra),
// rounded up, never negative.
std::uint64_t OverheadBytes(Container container, const MuxLayout& layout,
                            std::uint64_t payload_bytes);
// The same from counts made once, for callers that try many payloads on one layout.
std::uint64_t OverheadBytes(Container container, const MuxCounts& counts, const Rational& duration,
                            std::uint64_t payload_bytes);

// The largest payload whose file (payload and overhead) is at most budget bytes, worked out
// rather than searched for; nothing where the model's terms do not allow it (MP4's chunk offsets
// that double above 4 GiB, a cost per payload byte) or the figures leave 64 bits. The file is
// non-decreasing in its payload, so a caller can check the answer with two sizes.
std::optional<std::uint64_t> LargestPayload(Container container, const MuxCounts& counts,
                                            const Rational& duration, std::uint64_t budget);

} // namespace quorvin::plan
