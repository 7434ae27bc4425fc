// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/plan/overhead.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The containers and codecs fit writes, keyed by the planner's types: what ffmpeg calls them and
// what each container can hold.
namespace quorvin::fit {

using plan::AudioCodec;
using plan::Container;

enum class VideoCodec { X264, X265, Vp9, Av1 };

// What becomes of the audio: the container's usual codec (Auto), an encode with a codec, or a
// copy of the input's tracks. A codec converts to the choice of encoding with it.
struct AudioChoice {
    enum class Mode { Auto, Encode, Copy };
    Mode mode = Mode::Auto;
    AudioCodec codec = AudioCodec::Aac; // Encode's; the others leave it aside

    constexpr AudioChoice() = default;
    constexpr explicit AudioChoice(Mode chosen) : mode(chosen) {}
    // Not explicit: a codec is the choice to encode with it.
    constexpr AudioChoice(AudioCodec encode) : mode(Mode::Encode), codec(encode) {}
    constexpr bool operator==(const AudioChoice& other) const {
        return mode == other.mode && (mode != Mode::Encode || codec == other.codec);
    }
};
inline constexpr AudioChoice kAutoAudio{AudioChoice::Mode::Auto};
inline constexpr AudioChoice kCopyAudio{AudioChoice::Mode::Copy};

// A video codec fit encodes with.
struct VideoCodecFacts {
    VideoCodec codec;
    std::string_view name;    // as --video-codec spells it
    std::string_view encoder; // ffmpeg's
    double floor_bpp;         // bits a pixel below which the picture is worth lowering
};
// x264, x265, vp9, av1: the order the help and the window offer them in.
std::span<const VideoCodecFacts> VideoCodecs();
const VideoCodecFacts& FactsOf(VideoCodec codec);

// An audio codec fit encodes with (aac, opus); the planner knows more, which fit can copy.
struct AudioEncoderFacts {
    AudioCodec codec;
    std::string_view encoder; // ffmpeg's
    int floor_kbps;           // the least a track yields to the picture
    int top_auto_kbps;        // the most the automatic rate gives a track
};
std::span<const AudioEncoderFacts> AudioEncoders();
// The row of an audio choice that encodes with one of them; nullptr for any other.
const AudioEncoderFacts* EncoderFactsOf(AudioChoice audio);

// A container fit writes, and what it can hold.
struct ContainerFacts {
    Container container;
    std::string_view muxer;                     // ffmpeg's -f
    std::array<std::string_view, 2> extensions; // the first is the one fit writes; "" is none
    std::span<const VideoCodec> video;
    std::span<const std::string_view> audio; // ffmpeg's codec names; empty: any
    AudioCodec usual_audio;                  // encoded when none is asked for
    std::string_view text_subtitles;         // ffmpeg's codec a text subtitle becomes; "": kept
    bool bitmap_subtitles;                   // whether picture subtitles can be kept
};
// mp4, mkv, webm: the order the help and the window offer them in.
std::span<const ContainerFacts> Containers();
// The row of a container fit writes; nullptr for one it does not.
const ContainerFacts* FactsOf(Container container);

// The names of each table in its order, for the choices an option or a window offers.
std::vector<std::string_view> VideoCodecNames();             // x264, x265, vp9, av1
std::vector<std::string_view> AudioCodecNames();             // aac, opus, copy
std::vector<std::string_view> ContainerNames();              // mp4, mkv, webm
std::vector<std::string_view> ContainerExtensions();         // .mp4, .mkv, .webm: those fit writes
std::vector<std::string_view> VideoCodecNames(Container in); // those the container holds

// The container that OUTPUT's extension names (case-insensitive), if it is one we write.
std::optional<Container> ContainerOf(const std::filesystem::path& output);
std::string ContainerName(Container container); // "mp4", "mkv", "webm"
std::string MuxerName(Container container);     // ffmpeg's -f

std::optional<VideoCodec> VideoCodecNamed(std::string_view name);
// "aac", "opus" or "copy".
std::optional<AudioChoice> AudioCodecNamed(std::string_view name);
std::string VideoCodecName(VideoCodec codec);  // as the option spells it
std::string AudioCodecName(AudioChoice audio); // "auto", "copy" or the codec's name
std::string EncoderOf(VideoCodec codec);       // ffmpeg's encoder
std::string EncoderOf(AudioChoice audio);      // ffmpeg's encoder; Copy and Auto have none

bool Holds(Container container, VideoCodec codec);
// Whether the container can hold an audio stream of ffmpeg's codec name `codec` (for copy).
bool HoldsAudio(Container container, std::string_view codec);
// The audio codec used when none is asked for: opus in webm, aac elsewhere.
AudioCodec UsualAudio(Container container);
// The planner's codec for a stream of ffmpeg's codec name, for the framing it pays for: aac
// where the planner has no model of its own.
AudioCodec PlannedCodecOf(std::string_view codec);

// The rates per track --audio-kbps takes.
inline constexpr int kLeastAudioKbps = 6;
inline constexpr int kMostAudioKbps = 512;

// Per audio track, the rate that suits the cap: an eighth of the file's whole rate shared by
// the tracks, rounded down to a step of 32, 48, 64, 96, 128, 160, 192 kbit/s (at least 32; at
// most 160 for opus, 192 for aac).
int AutoAudioKbps(std::uint64_t cap_bytes, double duration_s, int tracks, AudioCodec codec);

} // namespace quorvin::fit
