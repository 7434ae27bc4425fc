// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/probe.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvin::fit {

// A stream besides the video that the file must hold, in the order it is written.
struct ExpectedStream {
    StreamKind kind = StreamKind::Audio; // audio, subtitle or attachment
    std::string codec{};                 // ffmpeg's codec name as written
    std::string language{};              // "" when not checked
};

// What an encode was to make, for checking the finished file against it.
struct Expected {
    std::uint64_t cap_bytes = 0;
    std::vector<ExpectedStream> streams{}; // every audio, subtitle and attachment stream
    int chapters = -1;                     // -1 when not checked
    std::int64_t video_frames = -1;        // as the encoder counted them; -1 when it did not say
    int fps_num = 0;                       // the input's frame rate, 0/0 when unknown
    int fps_den = 0;
};

// Reads the file at `path` to its end with libavformat and throws FitError with the reason when
// it is not a whole file as expected: a read error before the end, a stream missing or not as
// planned (its kind, codec or language), chapters missing, fewer or
// more video frames than were encoded, a running time off by more than a frame, or a size over
// the cap.
void VerifyWhole(const std::filesystem::path& path, const Expected& expected);

} // namespace quorvin::fit
