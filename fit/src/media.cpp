// SPDX-License-Identifier: MIT
#include <quorvin/fit/media.h>
#include <quorvin/plan/units.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvin::fit {
namespace {

constexpr std::array<VideoCodecFacts, 4> kVideoCodecs = {{
    {VideoCodec::X264, "x264", "libx264", 0.018},
    {VideoCodec::X265, "x265", "libx265", 0.05},
    {VideoCodec::Vp9, "vp9", "libvpx-vp9", 0.025},
    // The one AV1 encoder of Debian's ffmpeg that runs two passes through it.
    {VideoCodec::Av1, "av1", "libaom-av1", 0.018},
}};

constexpr std::array<AudioEncoderFacts, 2> kAudioEncoders = {{
    {AudioCodec::Aac, "aac", 24, 192},
    {AudioCodec::Opus, "libopus", 12, 160},
}};

// What --audio-codec takes beside the encoders: the input's tracks as they are.
constexpr std::string_view kCopyName = "copy";

constexpr std::array kAnyVideo = {VideoCodec::X264, VideoCodec::X265, VideoCodec::Vp9,
                                  VideoCodec::Av1};
constexpr std::array kWebmVideo = {VideoCodec::Vp9, VideoCodec::Av1};
constexpr std::array<std::string_view, 7> kMp4Audio = {"aac",  "mp3",  "opus", "ac3",
                                                       "eac3", "alac", "mp2"};
constexpr std::array<std::string_view, 2> kWebmAudio = {"opus", "vorbis"};

constexpr std::array<ContainerFacts, 3> kContainers = {{
    {Container::Mp4,
     "mp4",
     {".mp4", ".m4v"},
     kAnyVideo,
     kMp4Audio,
     AudioCodec::Aac,
     "mov_text",
     false},
    {Container::Mkv, "matroska", {".mkv", ""}, kAnyVideo, {}, AudioCodec::Aac, "", true},
    {Container::Webm,
     "webm",
     {".webm", ""},
     kWebmVideo,
     kWebmAudio,
     AudioCodec::Opus,
     "webvtt",
     false},
}};

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

const ContainerFacts& WrittenFactsOf(Container container) {
    const ContainerFacts* facts = FactsOf(container);
    return facts ? *facts : kContainers.front();
}

} // namespace

std::span<const VideoCodecFacts> VideoCodecs() {
    return kVideoCodecs;
}

std::span<const AudioEncoderFacts> AudioEncoders() {
    return kAudioEncoders;
}

const VideoCodecFacts& FactsOf(VideoCodec codec) {
    const auto row =
        std::find_if(kVideoCodecs.begin(), kVideoCodecs.end(),
                     [codec](const VideoCodecFacts& facts) { return facts.codec == codec; });
    return row == kVideoCodecs.end() ? kVideoCodecs.front() : *row;
}

const AudioEncoderFacts* EncoderFactsOf(AudioChoice audio) {
    const auto row = std::find_if(
        kAudioEncoders.begin(), kAudioEncoders.end(),
        [&](const AudioEncoderFacts& facts) { return AudioChoice(facts.codec) == audio; });
    return row == kAudioEncoders.end() ? nullptr : &*row;
}

std::span<const ContainerFacts> Containers() {
    return kContainers;
}

const ContainerFacts* FactsOf(Container container) {
    const auto row = std::find_if(
        kContainers.begin(), kContainers.end(),
        [container](const ContainerFacts& facts) { return facts.container == container; });
    return row == kContainers.end() ? nullptr : &*row;
}

std::vector<std::string_view> VideoCodecNames() {
    std::vector<std::string_view> names;
    for (const VideoCodecFacts& facts : kVideoCodecs) {
        names.push_back(facts.name);
    }
    return names;
}

std::vector<std::string_view> AudioCodecNames() {
    std::vector<std::string_view> names;
    for (const AudioEncoderFacts& facts : kAudioEncoders) {
        names.push_back(plan::NameOf(facts.codec));
    }
    names.push_back(kCopyName);
    return names;
}

std::vector<std::string_view> ContainerNames() {
    std::vector<std::string_view> names;
    for (const ContainerFacts& facts : kContainers) {
        names.push_back(plan::NameOf(facts.container));
    }
    return names;
}

std::vector<std::string_view> ContainerExtensions() {
    std::vector<std::string_view> names;
    for (const ContainerFacts& facts : kContainers) {
        names.push_back(facts.extensions.front());
    }
    return names;
}

std::vector<std::string_view> VideoCodecNames(Container in) {
    std::vector<std::string_view> names;
    for (const VideoCodec codec : WrittenFactsOf(in).video) {
        names.push_back(FactsOf(codec).name);
    }
    return names;
}

std::optional<Container> ContainerOf(const std::filesystem::path& output) {
    const std::string ext = Lower(output.extension().string());
    for (const ContainerFacts& facts : kContainers) {
        if (!ext.empty() && std::find(facts.extensions.begin(), facts.extensions.end(), ext) !=
                                facts.extensions.end()) {
            return facts.container;
        }
    }
    return std::nullopt;
}

std::string ContainerName(Container container) {
    return std::string(plan::NameOf(container));
}

std::string MuxerName(Container container) {
    return std::string(WrittenFactsOf(container).muxer);
}

std::optional<VideoCodec> VideoCodecNamed(std::string_view name) {
    for (const VideoCodecFacts& facts : kVideoCodecs) {
        if (name == facts.name) {
            return facts.codec;
        }
    }
    return std::nullopt;
}

std::optional<AudioChoice> AudioCodecNamed(std::string_view name) {
    for (const AudioEncoderFacts& facts : kAudioEncoders) {
        if (name == plan::NameOf(facts.codec)) {
            return facts.codec;
        }
    }
    if (name == kCopyName) {
        return kCopyAudio;
    }
    return std::nullopt;
}

std::string VideoCodecName(VideoCodec codec) {
    return std::string(FactsOf(codec).name);
}

std::string AudioCodecName(AudioChoice audio) {
    if (audio.mode != AudioChoice::Mode::Encode) {
        return std::string(audio.mode == AudioChoice::Mode::Copy ? kCopyName : "auto");
    }
    return std::string(plan::NameOf(audio.codec));
}

std::string EncoderOf(VideoCodec codec) {
    return std::string(FactsOf(codec).encoder);
}

std::string EncoderOf(AudioChoice audio) {
    const AudioEncoderFacts* facts = EncoderFactsOf(audio);
    return facts ? std::string(facts->encoder) : std::string();
}

bool Holds(Container container, VideoCodec codec) {
    const std::span<const VideoCodec> held = WrittenFactsOf(container).video;
    return std::find(held.begin(), held.end(), codec) != held.end();
}

bool HoldsAudio(Container container, std::string_view codec) {
    const std::span<const std::string_view> held = WrittenFactsOf(container).audio;
    return held.empty() || std::find(held.begin(), held.end(), codec) != held.end();
}

AudioCodec UsualAudio(Container container) {
    return WrittenFactsOf(container).usual_audio;
}

AudioCodec PlannedCodecOf(std::string_view codec) {
    // ffmpeg names each sample layout of PCM apart: pcm_s16le, pcm_f32le, ...
    const std::string_view family = codec.starts_with("pcm_") ? "pcm" : codec;
    for (const std::string_view name : plan::AudioCodecNames()) {
        if (name == family) {
            return plan::ParseAudioCodec(name);
        }
    }
    return AudioCodec::Aac;
}

int AutoAudioKbps(std::uint64_t cap_bytes, double duration_s, int tracks, AudioCodec codec) {
    constexpr std::array<int, 7> kSteps = {32, 48, 64, 96, 128, 160, 192};
    const double whole_kbps = static_cast<double>(cap_bytes) * 8 / duration_s / 1000;
    const double share = whole_kbps / 8 / std::max(1, tracks);
    const AudioEncoderFacts* facts = EncoderFactsOf(codec);
    const int top = facts ? facts->top_auto_kbps : kSteps.back();
    int chosen = kSteps.front();
    for (int step : kSteps) {
        if (step <= share && step <= top) {
            chosen = step;
        }
    }
    return chosen;
}

} // namespace quorvin::fit
