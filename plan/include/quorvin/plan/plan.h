// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/plan/overhead.h>
#include <quorvin/plan/units.h>

#include <cstdint>
#include <string>
#include <vector>

// An encode planned to a size cap, in exact integer arithmetic. Every step rounds so that the
// planned file is never larger than the cap: byte counts of audio, overhead and margin are
// rounded up, the video's bytes and bit rate down.
namespace quorvin::plan {

struct PlanRequest {
    std::uint64_t cap_bytes = 0;
    Rational duration;          // seconds, above 0
    Rational frame_rate{25, 1}; // frames per second of the video
    Container container = Container::Mp4;
    std::vector<AudioTrack> audio;
    std::uint64_t extra_bytes = 0; // subtitles, attachments, chapters
    Rational margin;               // share of the cap kept free, 0 to 1
};

struct Plan {
    bool fits = false;  // false: no room for video; `reason` says why
    std::string reason; // empty when it fits
    std::uint64_t cap_bytes = 0;
    Rational duration;
    std::uint64_t margin_bytes = 0;
    std::uint64_t audio_bytes = 0; // all tracks
    std::uint64_t extra_bytes = 0;
    std::uint64_t overhead_bytes = 0; // the container's, for the file as planned
    std::uint64_t video_bytes = 0;    // the video stream's budget
    std::uint64_t video_bps = 0;      // bit/s, rounded down
    std::uint64_t video_kbps = 0;     // kbit/s (1000 bit/s), rounded down
    std::uint64_t video_frames = 0;
    std::uint64_t audio_frames = 0; // all tracks
};

// The video bit rate that fills the cap, and the working that gives it.
Plan PlanEncode(const PlanRequest& request);
// The same plan found by bisection over the video's bytes, as the planner did before it worked
// the largest video out: much slower, kept to hold PlanEncode to it.
Plan PlanEncodeByBisection(const PlanRequest& request);

// Reverse mode: the size of the file that a video stream makes with the request's duration,
// tracks and container (cap_bytes and margin are not used). Give the stream either as a bit
// rate or as its exact size in bytes.
struct SizeEstimate {
    std::uint64_t size_bytes = 0;
    std::uint64_t video_bytes = 0;
    std::uint64_t audio_bytes = 0;
    std::uint64_t extra_bytes = 0;
    std::uint64_t overhead_bytes = 0;
};
SizeEstimate SolveSizeFromRate(const PlanRequest& request, std::uint64_t video_bps);
SizeEstimate SolveSizeFromBytes(const PlanRequest& request, std::uint64_t video_bytes);

// The lowest video rate the reverse mode takes, and below which a plan is refused: 1 kbit/s.
inline constexpr std::uint64_t kMinVideoBps = 1000;

// Reverse mode: the longest running time, in whole milliseconds, at which a video of video_bps
// with the request's tracks, extra bytes and container still fits the cap less the margin
// (the request's duration is not used), however long. fits is false, and `reason` says why, when
// not even one millisecond fits or the rate is below kMinVideoBps.
struct DurationEstimate {
    bool fits = false;
    Rational duration;  // seconds
    SizeEstimate size;  // the file at that running time
    std::string reason; // empty when it fits
};
DurationEstimate SolveDuration(const PlanRequest& request, std::uint64_t video_bps);

} // namespace quorvin::plan
