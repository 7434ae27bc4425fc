#include "wide.h"

#include <quorvin/plan/overhead.h>

#include <array>
#include <string>
#include <utility>

namespace quorvin::plan {
namespace {

using detail::CheckedAdd;
using detail::MulDivCeil;

constexpr std::array<std::pair<std::string_view, Container>, 6> kContainers = {{
    {"mp4", Container::Mp4},
    {"mkv", Container::Mkv},
    {"webm", Container::Webm},
    {"avi", Container::Avi},
    {"ts", Container::Ts},
    {"none", Container::None},
}};

struct CodecRow {
    std::string_view name;
    AudioCodec codec;
    std::uint32_t samplesPerFrame;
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
AudioTrack ParseTrack(std::string_view text, std::string_view what, ReadValue readValue) {
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        if (count == fields.size()) {
            throw InputError(Quoted(text) + " is not an audio track: give " + std::string(what) +
                             "[:CODEC[:RATE]]");
        }
        fields[count++] = text.substr(start, colon - start);
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    AudioTrack track;
    readValue(fields[0], track);
    if (count > 1) {
        track.codec = ParseAudioCodec(fields[1]);
    }
    if (count > 2) {
        const std::uint64_t rate = ParseBitrate(fields[2], 1);
        if (rate == 0 || rate > 768'000) {
            throw InputError(Quoted(fields[2]) +
                             " is not a sample rate: give samples per second, 8000 to 768000");
        }
        track.sampleRate = static_cast<std::uint32_t>(rate);
    }
    return track;
}

std::uint64_t SecondsTimes(const Rational& duration, std::uint64_t perSecond) {
    return MulDivCeil(static_cast<std::uint64_t>(duration.num), perSecond,
                      static_cast<std::uint64_t>(duration.den));
}

} // namespace

Container ParseContainer(std::string_view text) {
    for (const auto& [name, container] : kContainers) {
        if (name == text) {
            return container;
        }
    }
    throw InputError(Quoted(text) +
                     " is not a container: give mp4, mkv, webm, avi, ts or none (streams alone)");
}

std::string_view NameOf(Container container) {
    for (const auto& [name, known] : kContainers) {
        if (known == container) {
            return name;
        }
    }
    return "none";
}

AudioCodec ParseAudioCodec(std::string_view text) {
    for (const CodecRow& row : kCodecs) {
        if (row.name == text) {
            return row.codec;
        }
    }
    throw InputError(Quoted(text) +
                     " is not an audio codec: give aac, opus, mp3, ac3, eac3, flac or pcm");
}

std::string_view NameOf(AudioCodec codec) {
    for (const CodecRow& row : kCodecs) {
        if (row.codec == codec) {
            return row.name;
        }
    }
    return "aac";
}

std::uint32_t SamplesPerFrame(AudioCodec codec) {
    for (const CodecRow& row : kCodecs) {
        if (row.codec == codec) {
            return row.samplesPerFrame;
        }
    }
    return 1024;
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
    return MulDivCeil(static_cast<std::uint64_t>(duration.num), track.sampleRate,
                      static_cast<std::uint64_t>(duration.den) * SamplesPerFrame(track.codec));
}

std::uint64_t VideoFramesOf(const Rational& frameRate, const Rational& duration) {
    return MulDivCeil(
        static_cast<std::uint64_t>(duration.num), static_cast<std::uint64_t>(frameRate.num),
        static_cast<std::uint64_t>(duration.den) * static_cast<std::uint64_t>(frameRate.den));
}

OverheadModel ModelOf(Container container) {
    switch (container) {
    case Container::Mp4:
        return {1'200'000, 0, 8'000, 8'000, 0};
    case Container::Mkv:
        return {1'200'000, 0, 12'000, 12'000, 0};
    case Container::Webm:
        return {600'000, 0, 12'000, 12'000, 0};
    case Container::Avi:
        return {10'000'000, 0, 24'000, 24'000, 0};
    case Container::Ts:
        return {0, 0, 100'000, 100'000, 21'740};
    case Container::None:
        break;
    }
    return {};
}

std::uint64_t OverheadBytes(Container container, const MuxLayout& layout,
                            std::uint64_t payloadBytes) {
    const OverheadModel model = ModelOf(container);
    std::uint64_t audioFrames = 0;
    for (const AudioTrack& track : layout.audio) {
        audioFrames = CheckedAdd(audioFrames, AudioFramesOf(track, layout.duration));
    }
    const std::uint64_t videoFrames =
        layout.frameRate.num == 0 ? 0 : VideoFramesOf(layout.frameRate, layout.duration);
    std::uint64_t milli = 0;
    milli = CheckedAdd(
        milli, SecondsTimes(layout.duration, static_cast<std::uint64_t>(model.perSecondMilli)));
    milli = CheckedAdd(milli, videoFrames * static_cast<std::uint64_t>(model.perVideoFrameMilli));
    milli = CheckedAdd(milli, audioFrames * static_cast<std::uint64_t>(model.perAudioFrameMilli));
    milli =
        CheckedAdd(milli, MulDivCeil(payloadBytes,
                                     static_cast<std::uint64_t>(model.payloadPerMilleMilli), 1000));
    if (model.fixedMilli >= 0) {
        milli = CheckedAdd(milli, static_cast<std::uint64_t>(model.fixedMilli));
    } else {
        const auto saving = static_cast<std::uint64_t>(-model.fixedMilli);
        milli = milli > saving ? milli - saving : 0;
    }
    return milli / 1000 + (milli % 1000 != 0 ? 1 : 0);
}

} // namespace quorvin::plan
