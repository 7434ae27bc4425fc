// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin::fit {

enum class Container { Mp4, Mkv, Webm };
enum class VideoCodec { X264, X265, Vp9, Av1 };
enum class AudioCodec { Auto, Aac, Opus, Copy };

// The container that OUTPUT's extension names (case-insensitive), if it is one we write.
std::optional<Container> ContainerOf(const std::filesystem::path& output);
const char* ContainerName(Container container); // "mp4", "mkv", "webm"
const char* MuxerName(Container container);     // ffmpeg's -f

std::optional<VideoCodec> VideoCodecNamed(std::string_view name);
std::optional<AudioCodec> AudioCodecNamed(std::string_view name);
const char* VideoCodecName(VideoCodec codec); // as the option spells it
const char* AudioCodecName(AudioCodec codec);
const char* EncoderOf(VideoCodec codec); // ffmpeg's encoder
const char* EncoderOf(AudioCodec codec); // ffmpeg's encoder; Copy and Auto have none

bool Holds(Container container, VideoCodec codec);
// Whether the container can hold an audio stream of ffmpeg's codec name `codec` (for copy).
bool HoldsAudio(Container container, std::string_view codec);
// The audio codec used when none is asked for: opus in webm, aac elsewhere.
AudioCodec UsualAudio(Container container);

// Per audio track, the rate that suits the cap: an eighth of the file's whole rate shared by
// the tracks, rounded down to a step of 32, 48, 64, 96, 128, 160, 192 kbit/s (at least 32; at
// most 160 for opus, 192 for aac).
int AutoAudioKbps(std::uint64_t cap_bytes, double duration_s, int tracks, AudioCodec codec);

} // namespace quorvin::fit
