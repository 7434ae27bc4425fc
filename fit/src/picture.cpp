// SPDX-License-Identifier: MIT
#include <quorvin/fit/picture.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quorvin::fit {
namespace {

// Above this a frame rate is halved first: 60 to 30, 50 to 25; 30 and below are kept.
constexpr double kHalvedAbove = 30.5;

Picture Halved(const Picture& p) {
    Picture half = p;
    if (half.fps_num % 2 == 0) {
        half.fps_num /= 2;
    } else {
        half.fps_den *= 2;
    }
    return half;
}

Picture AtHeight(const Picture& p, int height, const Picture& source, int sar_num, int sar_den) {
    Picture scaled = p;
    scaled.height = height;
    scaled.width = WidthFor(height, source.width, source.height, sar_num, sar_den);
    return scaled;
}

} // namespace

double Picture::Fps() const {
    return fps_num > 0 && fps_den > 0 ? static_cast<double>(fps_num) / fps_den : 0;
}

std::string PictureText(const Picture& picture) {
    char text[64];
    if (picture.Fps() > 0) {
        std::snprintf(text, sizeof text, "%dx%d at %.4g fps", picture.width, picture.height,
                      picture.Fps());
    } else {
        std::snprintf(text, sizeof text, "%dx%d", picture.width, picture.height);
    }
    return text;
}

double BitsPerPixel(std::uint64_t video_bps, const Picture& picture) {
    const double fps = picture.Fps() > 0 ? picture.Fps() : 25;
    const double pixels = static_cast<double>(picture.width) * picture.height * fps;
    return pixels > 0 ? static_cast<double>(video_bps) / pixels : 0;
}

double FloorBpp(VideoCodec codec) {
    return FactsOf(codec).floor_bpp;
}

const char* PictureWhyName(PictureWhy why) {
    switch (why) {
    case PictureWhy::Source:
        return "source";
    case PictureWhy::Asked:
        return "asked";
    case PictureWhy::BelowFloor:
        return "below-floor";
    case PictureWhy::LastRung:
        return "last-rung";
    case PictureWhy::NotFollowed:
        break;
    }
    return "not-followed";
}

std::optional<int> RungBelow(int height) {
    for (const int rung : kLadder) {
        if (rung < height) {
            return rung;
        }
    }
    return std::nullopt;
}

int WidthFor(int height, int source_width, int source_height, int sar_num, int sar_den) {
    if (source_height <= 0) {
        return source_width;
    }
    double aspect = static_cast<double>(source_width) / source_height;
    if (sar_num > 0 && sar_den > 0) {
        aspect *= static_cast<double>(sar_num) / sar_den;
    }
    // A file may state any pixel shape: the width is bounded while it is still a double.
    constexpr double kMostHalf = std::numeric_limits<int>::max() / 2;
    const double half = std::clamp(std::round(height * aspect / 2), 1.0, kMostHalf);
    return static_cast<int>(half) * 2;
}

PictureChoice ChoosePicture(std::uint64_t video_bps, const Picture& source, VideoCodec codec,
                            ScaleChoice scale, FpsChoice fps, int sar_num, int sar_den) {
    PictureChoice choice{.picture = source, .floor = FloorBpp(codec)};
    const bool square = sar_num <= 0 || sar_den <= 0 || sar_num == sar_den;
    bool asked = false;
    if (fps.mode == FpsChoice::Rate && fps.fps > 0 &&
        (source.Fps() == 0 || fps.fps < source.Fps())) {
        choice.picture.fps_num = fps.fps;
        choice.picture.fps_den = 1;
        asked = true;
    }
    if (scale.mode == ScaleChoice::Height && scale.height > 0 && scale.height < source.height) {
        choice.picture = AtHeight(choice.picture, scale.height & ~1, source, sar_num, sar_den);
        asked = true;
    }
    const auto under = [&] { return BitsPerPixel(video_bps, choice.picture) < choice.floor; };
    if (asked) {
        choice.why = PictureWhy::Asked;
    } else if (under()) {
        choice.why = PictureWhy::BelowFloor;
        if (fps.mode == FpsChoice::Auto && choice.picture.Fps() > kHalvedAbove) {
            choice.picture = Halved(choice.picture);
        }
        if (scale.mode == ScaleChoice::Auto) {
            // Non-square pixels are made square at the source's height first.
            if (!square) {
                choice.picture =
                    AtHeight(choice.picture, source.height & ~1, source, sar_num, sar_den);
            }
            while (under()) {
                const std::optional<int> rung = RungBelow(choice.picture.height);
                if (!rung) {
                    choice.why = PictureWhy::LastRung;
                    break;
                }
                choice.picture = AtHeight(choice.picture, *rung, source, sar_num, sar_den);
            }
        }
        if (choice.picture == source) {
            choice.why = PictureWhy::Source;
        }
    }
    choice.bpp = BitsPerPixel(video_bps, choice.picture);
    return choice;
}

std::optional<Picture> StepDown(const Picture& current, const Picture& source, ScaleChoice scale,
                                int sar_num, int sar_den, double most_pixels) {
    if (scale.mode != ScaleChoice::Auto) {
        return std::nullopt;
    }
    const auto pixels = [](const Picture& p) { return static_cast<double>(p.width) * p.height; };
    std::optional<Picture> smaller;
    for (std::optional<int> rung = RungBelow(current.height); rung; rung = RungBelow(*rung)) {
        smaller = AtHeight(current, *rung, source, sar_num, sar_den);
        if (pixels(*smaller) <= pixels(current) * most_pixels) {
            break;
        }
    }
    return smaller;
}

int AudioFloorKbps(AudioCodec codec) {
    const AudioEncoderFacts* facts = EncoderFactsOf(codec);
    return (facts ? *facts : AudioEncoders().front()).floor_kbps;
}

int YieldingAudioKbps(int kbps, AudioCodec codec, int tracks, double total_bps,
                      double video_floor_bps) {
    static constexpr int kSteps[] = {192, 160, 128, 96, 64, 48, 32, 24, 16, 12};
    const int least = AudioFloorKbps(codec);
    const auto video = [&](int k) { return total_bps - static_cast<double>(tracks) * k * 1000; };
    for (const int step : kSteps) {
        if (video(kbps) >= video_floor_bps || kbps <= least) {
            break;
        }
        if (step < kbps && step >= least) {
            kbps = step;
        }
    }
    return kbps;
}

} // namespace quorvin::fit
