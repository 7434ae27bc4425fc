// SPDX-License-Identifier: MIT
// What `quorvin-calc plan` was asked: its options read, checked together and turned into a
// request, apart from how the answer is printed.
#pragma once

#include <quorvin/plan/plan.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvin::cli {

extern const std::string_view kPlanUsage;

enum class Solve { Video, Size, Duration };

struct PlanOptions {
    bool help = false;
    bool version = false;
    bool list_presets = false;
    bool batch = false;
    bool json = false;
    bool kbps_only = false;
    std::optional<std::string_view> cap_text;
    std::optional<std::uint64_t> cap;
    std::optional<plan::Rational> duration;
    std::optional<std::string_view> frames;
    std::optional<plan::Rational> fps;
    std::vector<plan::AudioTrack> audio;
    std::optional<std::uint64_t> extra_bytes;
    std::optional<plan::Container> container;
    std::optional<plan::Rational> margin;
    Solve solve = Solve::Video;
    bool solve_given = false;
    std::optional<std::uint64_t> video_bps;
    std::optional<std::uint64_t> video_bytes;
};

// Throws UsageError.
PlanOptions ReadPlanOptions(std::span<const std::string_view> args);
// The options together; throws UsageError.
void CheckPlanOptions(const PlanOptions& o);
// The request of a single plan; throws UsageError for a bad --frames.
plan::PlanRequest RequestOf(const PlanOptions& o);

} // namespace quorvin::cli
