// SPDX-License-Identifier: MIT
// The names of containers and audio codecs, audio tracks read from text, and the frames and bytes
// of a stream over a running time.
#include "fields.h"
#include "wide.h"

#include <quorvin/plan/budget.h>
#include <quorvin/plan/overhead.h>

#include <array>
#include <string>
#include <utility>

namespace quorvin::plan {
namespace {

using detail::MulDivCeil;

constexpr std::array<std::pair<std::string_view, Container>, 7> kContainers = {{
    {"mp4", Container::Mp4},
    {"mkv", Container::Mkv},
    {"webm", Container::Webm},
    {"avi", Container::Avi},
    {"ts", Container::Ts},
    {"m2ts", Container::M2ts},
    {"none", Container::None},
}};

struct CodecRow {
    std::string_view name;
    AudioCodec codec;
    std::uint32_t samples_per_frame;
};

constexpr std::array<CodecRow, 7> kCodecs = {{
    {"aac", AudioCodec::Aac, 1024},
    {"opus", AudioCodec::Opus, 960},
    {"mp3", AudioCodec::Mp3, 1152},
    {"ac3", AudioCodec::Ac3, 1536},
    {"eac3", AudioCodec::Eac3, 1536},
    {"flac", AudioCodec::Flac, 4608},
    {"pcm", AudioCodec::Pcm, 1024},
}};

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// "VALUE[:CODEC[:RATE]]", the value read by the caller.
template <typename ReadValue>
AudioTrack ParseTrack(std::string_view text, std::string_view what, ReadValue read_value) {
    const std::optional<ColonFields> split = SplitColons(text);
    if (!split) {
        throw InputError(Quoted(text) + " is not an audio track: give " + std::string(what) +
                         "[:CODEC[:RATE]]");
    }
    const auto& [fields, count] = *split;
    AudioTrack track;
    read_value(fields[0], track);
    if (count > 1) {
        track.codec = ParseAudioCodec(fields[1]);
    }
    if (count > 2) {
        const std::string_view rate_text = fields[2];
        std::uint64_t rate = 0;
        bool digits = !rate_text.empty() && rate_text.size() <= 6;
        for (const char c : rate_text) {
            digits = digits && c >= '0' && c <= '9';
            rate = digits ? rate * 10 + static_cast<std::uint64_t>(c - '0') : 0;
        }
        if (!digits || rate < kMinSampleRate || rate > kMaxSampleRate) {
            throw InputError(
                Quoted(rate_text) + " is not a sample rate: give whole samples per second, " +
                std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate));
        }
        track.sample_rate = static_cast<std::uint32_t>(rate);
    }
    return track;
}

} // namespace

Container ParseContainer(std::string_view text) {
    for (const auto& [name, container] : kContainers) {
        if (name == text) {
            return container;
        }
    }
    throw InputError(Quoted(text) + " is not a container: give " + ChoiceText(ContainerNames()) +
                     " (streams alone)");
}

std::string_view NameOf(Container container) {
    for (const auto& [name, known] : kContainers) {
        if (known == container) {
            return name;
        }
    }
    return "none";
}

std::vector<std::string_view> ContainerNames() {
    std::vector<std::string_view> names;
    for (const auto& [name, container] : kContainers) {
        names.push_back(name);
    }
    return names;
}

AudioCodec ParseAudioCodec(std::string_view text) {
    for (const CodecRow& row : kCodecs) {
        if (row.name == text) {
            return row.codec;
        }
    }
    throw InputError(Quoted(text) + " is not an audio codec: give " +
                     ChoiceText(AudioCodecNames()));
}

std::string_view NameOf(AudioCodec codec) {
    for (const CodecRow& row : kCodecs) {
        if (row.codec == codec) {
            return row.name;
        }
    }
    return "aac";
}

std::vector<std::string_view> AudioCodecNames() {
    std::vector<std::string_view> names;
    for (const CodecRow& row : kCodecs) {
        names.push_back(row.name);
    }
    return names;
}

std::uint32_t SamplesPerFrame(AudioCodec codec) {
    for (const CodecRow& row : kCodecs) {
        if (row.codec == codec) {
            return row.samples_per_frame;
        }
    }
    return 1024;
}

bool FixedFrameSize(AudioCodec codec) {
    return codec == AudioCodec::Ac3 || codec == AudioCodec::Eac3 || codec == AudioCodec::Pcm;
}

AudioTrack ParseAudioTrack(std::string_view text) {
    return ParseTrack(text, "KBPS", [](std::string_view value, AudioTrack& track) {
        track.bps = ParseBitrate(value, 1000);
    });
}

AudioTrack ParseAudioBytes(std::string_view text) {
    return ParseTrack(text, "BYTES", [](std::string_view value, AudioTrack& track) {
        track.bytes = ParseByteCount(value);
    });
}

std::uint64_t AudioBytesOf(const AudioTrack& track, const Rational& duration) {
    if (track.bytes) {
        return *track.bytes;
    }
    return MulDivCeil(static_cast<std::uint64_t>(duration.num), track.bps,
                      static_cast<std::uint64_t>(duration.den) * 8);
}

std::uint64_t AudioFramesOf(const AudioTrack& track, const Rational& duration) {
    return MulDivCeil(static_cast<std::uint64_t>(duration.num), track.sample_rate,
                      static_cast<std::uint64_t>(duration.den) * SamplesPerFrame(track.codec));
}

std::uint64_t VideoFramesOf(const Rational& frame_rate, const Rational& duration) {
    return MulDivCeil(
        static_cast<std::uint64_t>(duration.num), static_cast<std::uint64_t>(frame_rate.num),
        static_cast<std::uint64_t>(duration.den) * static_cast<std::uint64_t>(frame_rate.den));
}

} // namespace quorvin::plan
