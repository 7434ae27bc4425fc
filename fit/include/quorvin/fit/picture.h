// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/media.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvin::fit {

// The picture an encode writes: its size in pixels and its frame rate.
struct Picture {
    int width = 0;
    int height = 0;
    int fps_num = 0; // 0/0 when unknown
    int fps_den = 0;

    double Fps() const; // 0 when unknown
    friend bool operator==(const Picture&, const Picture&) = default;
};

// "320x240 at 25 fps", "1920x1080 at 29.97 fps"; without the rate when it is unknown.
std::string PictureText(const Picture& picture);

// Bits of video per pixel shown: the rate over width x height x frame rate (25 fps when
// unknown).
double BitsPerPixel(std::uint64_t video_bps, const Picture& picture);

// Per encoder, the bits per pixel below which its files stop following the rate on ordinary
// content, as tools/bpp-floors.py measures them (docs/fit.md).
double FloorBpp(VideoCodec codec);

// --scale and --fps: auto (lower them when the bits per pixel run short), keep, or a value
// (never above the source's).
struct ScaleChoice {
    enum Mode { Auto, Keep, Height } mode = Auto;
    int height = 0;
};
struct FpsChoice {
    enum Mode { Auto, Keep, Rate } mode = Auto;
    int fps = 0;
};

// Why the picture is as chosen.
enum class PictureWhy {
    Source,      // the source's: enough bits per pixel, or kept as asked
    Asked,       // the height or frame rate given on the command line
    BelowFloor,  // the bits per pixel at the source's were under the encoder's floor
    LastRung,    // as small as the ladder goes, and still under the floor
    NotFollowed, // a larger picture's attempts did not come down to the rate
};
// "source", "asked", "below-floor", "last-rung", "not-followed"
const char* PictureWhyName(PictureWhy why);

struct PictureChoice {
    Picture picture{};
    PictureWhy why = PictureWhy::Source;
    double bpp = 0;   // at the chosen picture
    double floor = 0; // the encoder's
};

// The heights the picture steps down, largest first.
inline constexpr int kLadder[] = {2160, 1440, 1080, 720, 540, 480, 360, 240, 144};

// The ladder's rung below `height` (strictly), if any.
std::optional<int> RungBelow(int height);

// The width for `height` that keeps the source's display aspect (its sample aspect num/den,
// 0/0 for square pixels), rounded to an even number.
int WidthFor(int height, int source_width, int source_height, int sar_num = 0, int sar_den = 0);

// From the planned rate and the source's picture: first the frame rate (above 30 fps, halved),
// then the height down the ladder, until the bits per pixel reach the encoder's floor; never
// above the source's size or rate.
PictureChoice ChoosePicture(std::uint64_t video_bps, const Picture& source, VideoCodec codec,
                            ScaleChoice scale = {}, FpsChoice fps = {}, int sar_num = 0,
                            int sar_den = 0);

// A rung smaller than `current` (the frame rate as it is), for an encoder that did not follow
// the rate: the first with at most `most_pixels` of current's pixels (the last rung when none
// has), so 1 is the next one down; none when --scale is not auto or the ladder ends.
std::optional<Picture> StepDown(const Picture& current, const Picture& source, ScaleChoice scale,
                                int sar_num = 0, int sar_den = 0, double most_pixels = 1);

// Per audio track, the lowest rate a codec still serves speech at: Opus 12 kbit/s, AAC 24.
int AudioFloorKbps(AudioCodec codec);

// The audio rate per track when the audio must yield to the picture: from `kbps`, down the
// steps toward the codec's floor while the video's rate (the file's `total_bps` less the
// tracks' audio) stays under `video_floor_bps`. `kbps` as it is when the video has room.
int YieldingAudioKbps(int kbps, AudioCodec codec, int tracks, double total_bps,
                      double video_floor_bps);

} // namespace quorvin::fit
