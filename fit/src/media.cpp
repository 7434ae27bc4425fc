// SPDX-License-Identifier: MIT
#include <quorvin/fit/media.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvin::fit {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

std::optional<Container> ContainerOf(const std::filesystem::path& output) {
    const std::string ext = Lower(output.extension().string());
    if (ext == ".mp4" || ext == ".m4v") {
        return Container::Mp4;
    }
    if (ext == ".mkv") {
        return Container::Mkv;
    }
    if (ext == ".webm") {
        return Container::Webm;
    }
    return std::nullopt;
}

const char* ContainerName(Container container) {
    switch (container) {
    case Container::Mp4:
        return "mp4";
    case Container::Mkv:
        return "mkv";
    case Container::Webm:
        return "webm";
    }
    return "";
}

const char* MuxerName(Container container) {
    return container == Container::Mkv ? "matroska" : ContainerName(container);
}

std::optional<VideoCodec> VideoCodecNamed(std::string_view name) {
    for (VideoCodec codec :
         {VideoCodec::X264, VideoCodec::X265, VideoCodec::Vp9, VideoCodec::Av1}) {
        if (name == VideoCodecName(codec)) {
            return codec;
        }
    }
    return std::nullopt;
}

std::optional<AudioCodec> AudioCodecNamed(std::string_view name) {
    for (AudioCodec codec : {AudioCodec::Aac, AudioCodec::Opus, AudioCodec::Copy}) {
        if (name == AudioCodecName(codec)) {
            return codec;
        }
    }
    return std::nullopt;
}

const char* VideoCodecName(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::X264:
        return "x264";
    case VideoCodec::X265:
        return "x265";
    case VideoCodec::Vp9:
        return "vp9";
    case VideoCodec::Av1:
        return "av1";
    }
    return "";
}

const char* AudioCodecName(AudioCodec codec) {
    switch (codec) {
    case AudioCodec::Auto:
        return "auto";
    case AudioCodec::Aac:
        return "aac";
    case AudioCodec::Opus:
        return "opus";
    case AudioCodec::Copy:
        return "copy";
    }
    return "";
}

const char* EncoderOf(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::X264:
        return "libx264";
    case VideoCodec::X265:
        return "libx265";
    case VideoCodec::Vp9:
        return "libvpx-vp9";
    case VideoCodec::Av1:
        // The one AV1 encoder of Debian's ffmpeg that runs two passes through it.
        return "libaom-av1";
    }
    return "";
}

const char* EncoderOf(AudioCodec codec) {
    switch (codec) {
    case AudioCodec::Aac:
        return "aac";
    case AudioCodec::Opus:
        return "libopus";
    case AudioCodec::Auto:
    case AudioCodec::Copy:
        break;
    }
    return "";
}

bool Holds(Container container, VideoCodec codec) {
    return container != Container::Webm || codec == VideoCodec::Vp9 || codec == VideoCodec::Av1;
}

bool HoldsAudio(Container container, std::string_view codec) {
    switch (container) {
    case Container::Webm:
        return codec == "opus" || codec == "vorbis";
    case Container::Mp4: {
        constexpr std::array<std::string_view, 7> kMp4 = {"aac",  "mp3",  "opus", "ac3",
                                                          "eac3", "alac", "mp2"};
        return std::find(kMp4.begin(), kMp4.end(), codec) != kMp4.end();
    }
    case Container::Mkv:
        return true;
    }
    return false;
}

AudioCodec UsualAudio(Container container) {
    return container == Container::Webm ? AudioCodec::Opus : AudioCodec::Aac;
}

int AutoAudioKbps(std::uint64_t cap_bytes, double duration_s, int tracks, AudioCodec codec) {
    constexpr std::array<int, 7> kSteps = {32, 48, 64, 96, 128, 160, 192};
    const double whole_kbps = static_cast<double>(cap_bytes) * 8 / duration_s / 1000;
    const double share = whole_kbps / 8 / std::max(1, tracks);
    const int top = codec == AudioCodec::Opus ? 160 : 192;
    int chosen = kSteps.front();
    for (int step : kSteps) {
        if (step <= share && step <= top) {
            chosen = step;
        }
    }
    return chosen;
}

} // namespace quorvin::fit
