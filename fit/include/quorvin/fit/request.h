// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/media.h>
#include <quorvin/fit/picture.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvin::fit {

// The audio tracks to keep: all of them, the first, or those listed.
struct AudioTrackChoice {
    enum Mode { All, First, List } mode = All;
    std::vector<int> numbers{}; // List: 1-based, in the order the input holds its audio tracks
};

// One job: a file to encode under a cap. Plain data, so a window fills it from its controls as
// the program fills it from its command line.
struct FitRequest {
    std::filesystem::path input{};
    std::filesystem::path output{};
    std::uint64_t cap_bytes = 0;
    Container container = Container::Mp4; // ContainerOf(output) for a name the user typed
    VideoCodec video = VideoCodec::X264;
    AudioChoice audio = kAutoAudio;  // Auto: the container's usual codec
    int audio_kbps = 0;              // per track; 0: the rate that suits the cap
    AudioTrackChoice audio_tracks{}; // which of INPUT's audio tracks are kept
    bool subtitles = true;           // keep the subtitle streams the container can hold
    bool chapters = true;            // keep the chapters
    double margin_pct = 0;           // share of the cap kept free
    double tolerance_pct = 3;        // a file this far under the top of the window is good
    int attempts = 3;                // encodes of pass 2 at most
    ScaleChoice scale{};             // the picture's height: auto lowers it when bits run short
    FpsChoice fps{};                 // the frame rate: auto halves one above 30 first
    std::int64_t start_us = 0;       // the cut's start in INPUT, in microseconds
    std::int64_t length_us = 0;      // the cut's length; 0: to INPUT's end
    std::string speed{};             // encoder speed; empty: the encoder's own default
    bool force = false;              // replace an existing OUTPUT (never the input)
    int threads = 0;                 // encoder threads; 0: the encoder's own choice
    bool measure_quality = false;    // the kept file's SSIM against INPUT: one more decode
    std::filesystem::path ffmpeg{};  // empty: $QUORVIN_FFMPEG, else the first on PATH
};

} // namespace quorvin::fit
