// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvin::fit {

// The steps of a job, in order; pass 2 repeats once per attempt.
enum class Phase { Probe, Audio, Pass1, Pass2, Verify, Commit };
const char* PhaseName(Phase phase); // "probe", "audio", "pass 1", "pass 2", "verify", "commit"

// Why a job left no file. The figures that go with a code are in Failure's fields; a front end
// words them in its own language (Describe gives the program's English).
enum class FailureCode {
    InputUnreadable,     // path, detail: the system's reason
    InputNotFile,        // path
    OutputIsInput,       // path
    OutputExists,        // path
    OutputNotFile,       // path
    OutputFolderMissing, // path: the folder
    TempFailed,          // path: where, detail: the system's reason
    FfmpegMissing,       // path: what $QUORVIN_FFMPEG names, empty when PATH has none
    FfmpegFailed,        // phase, attempt, exit_code or signal, detail: the end of its log
    EncoderMissing,      // name: the encoder, path: the ffmpeg
    MediaUnreadable,     // path, detail: libav's reason
    NoVideo,             // path
    NoDuration,          // path
    VideoNotHeld,        // name: the video codec, container: the container
    AudioNotHeld,        // name: the input's audio codec, container, detail: the codec to use
    AudioCodecNotHeld,   // name: the audio codec asked for, container, detail: the one to use
    NoSuchAudioTrack,    // attempt: the track number asked for, attempts: the tracks INPUT has
    NoRoomForVideo, // cap_bytes, audio_bytes, overhead_bytes, extra_bytes, video_bps (0 when none),
                    // name: the audio codec ("copy" when copied), audio_kbps, container; what
                    // would leave room: room_audio_kbps and room_video_bps, or else room_cap_bytes
                    // at room_cap_audio_kbps
    CapTooLarge,    // cap_bytes, video_bps: the rate it would take
    IgnoresRate,    // name: the encoder, size_bytes, cap_bytes
    NoFit,          // attempts, size_bytes: the smallest, cap_bytes
    NotVerified,    // path, detail: what the finished file lacks
    OutputAppeared, // path
    CommitFailed,   // path, detail: the system's reason
    Cancelled,      // signal: the one that asked, 0 for a caller's request
    Other,          // detail: in English, for what has no code of its own
};

struct Failure {
    FailureCode code = FailureCode::Other;
    std::filesystem::path path{};
    std::string name{};      // an encoder or codec
    std::string container{}; // "mp4", "mkv", "webm"
    std::string detail{};    // the system's, libav's or ffmpeg's own words
    Phase phase = Phase::Probe;
    int attempt = 0; // of pass 2, from 1
    int attempts = 0;
    int exit_code = 0; // a child's exit status
    int signal = 0;    // a child's fatal signal, or the one that cancelled
    std::uint64_t cap_bytes = 0;
    std::uint64_t size_bytes = 0;
    std::uint64_t audio_bytes = 0;
    std::uint64_t overhead_bytes = 0;
    std::uint64_t extra_bytes = 0; // subtitles, chapters, attachments and metadata
    std::uint64_t video_bps = 0;
    int audio_kbps = 0;
    // The highest audio rate per track (encoded with the container's usual codec when the audio
    // is copied) that leaves the video room, and the rate it leaves; 0 when none does.
    int room_audio_kbps = 0;
    std::uint64_t room_video_bps = 0;
    // When no audio rate does: the smallest cap that leaves room with the audio at
    // room_cap_audio_kbps per track (0: with no audio), 0 when none was found.
    std::uint64_t room_cap_bytes = 0;
    int room_cap_audio_kbps = 0;
};

// 12345678 as "12,345,678", as the messages write sizes.
std::string Grouped(std::uint64_t value);

// The code as the report spells it: "input-unreadable", "no-fit", ...
const char* FailureCodeName(FailureCode code);

// 2 for a request that cannot be done as asked (the user must change it), 128 + signal when
// cancelled by one, 1 otherwise.
int ExitCodeOf(const Failure& failure);

// The program's English sentence for a failure, without the program's name.
std::string Describe(const Failure& failure);

} // namespace quorvin::fit
