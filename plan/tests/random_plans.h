// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/plan/plan.h>

#include <array>
#include <cstdint>
#include <random>

namespace quorvin::plan {

inline constexpr std::array<Container, 7> kAllContainers = {
    Container::Mp4, Container::Mkv,  Container::Webm, Container::Avi,
    Container::Ts,  Container::M2ts, Container::None};

// Plans over every range the command line accepts: running times to 10,000,000 s, frame rates to
// 1,000,000 fps, sample rates from 8000 to 768000, tracks by rate or by their bytes.
struct RandomPlans {
    std::mt19937_64 engine{20261222};

    std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(engine);
    }

    // Tracks by their bytes too unless told otherwise: a track of so many bytes spread over a
    // longer running time can be gathered into fewer MPEG-TS packets, so its file is not
    // non-decreasing in the running time, which the reverse search takes it to be.
    PlanRequest Request(Container container, bool tracks_by_bytes = true) {
        PlanRequest request;
        request.cap_bytes =
            Between(0, 9) == 0 ? Between(1, 4'000'000'000'000'000) : Between(1, 60'000'000'000);
        request.duration = Between(0, 9) == 0
                               ? Reduced(static_cast<std::int64_t>(Between(1, 10'000'000)), 1)
                               : Reduced(static_cast<std::int64_t>(Between(1, 30'000'000)), 1000);
        request.frame_rate = Between(0, 19) == 0
                                 ? Reduced(static_cast<std::int64_t>(Between(1, 1000'000)), 1)
                                 : Reduced(static_cast<std::int64_t>(Between(1, 120'000)),
                                           static_cast<std::int64_t>(Between(1, 1001)));
        request.container = container;
        for (std::uint64_t tracks = Between(0, 4); tracks > 0; --tracks) {
            AudioTrack track;
            track.bps = Between(0, 1'536'000);
            if (tracks_by_bytes && Between(0, 7) == 0) {
                track.bytes = Between(0, 2'000'000'000);
            }
            track.codec = static_cast<AudioCodec>(Between(0, 6));
            constexpr std::array<std::uint32_t, 8> kRates = {
                kMinSampleRate, 22050, 32000, 44100, 48000, 96000, 192000, kMaxSampleRate};
            track.sample_rate =
                Between(0, 9) == 0
                    ? static_cast<std::uint32_t>(Between(kMinSampleRate, kMaxSampleRate))
                    : kRates[Between(0, kRates.size() - 1)];
            request.audio.push_back(track);
        }
        request.extra_bytes = Between(0, 3) == 0 ? Between(0, 1'000'000) : 0;
        request.margin = Reduced(static_cast<std::int64_t>(Between(0, 50)), 1000);
        return request;
    }
};

} // namespace quorvin::plan
