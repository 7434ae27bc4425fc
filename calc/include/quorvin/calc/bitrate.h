// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvin {

// The calculator's inputs; one per process, owned by the window.
struct CalcInputs {
    std::int32_t LengthMin = 0;
    std::int32_t LastLengthMin = 0;
    std::int32_t AudioKbps = 0;
    std::int32_t SizeMB = 0;
    std::int32_t LastSizeMB = 0;
    std::int32_t PassMode = 0; // flag word, tested bit by bit

    friend bool operator==(const CalcInputs&, const CalcInputs&) = default;
};

inline constexpr std::int32_t ModeSinglePass = 4;
inline constexpr std::int32_t ModeDoublePass = 8;

// The codec's correction for its pass mode: the total rate is divided by 1 + factor.
// The 8 bit wins over the 4 bit. A word with neither bit (only a stored value can hold one)
// selects no mode, so it gets no correction: factor 0.
double PassFactor(std::int32_t pass_mode);

// The figures behind the two texts; has_rate is false where the texts are "-".
struct VideoBitrate {
    bool has_rate = false;
    std::int64_t bps = 0;
    std::int64_t kbps = 0;
    friend bool operator==(const VideoBitrate&, const VideoBitrate&) = default;
};

// Every product is formed in 64 bits, so a running time beyond 35,791,394 minutes, an audio
// figure beyond the 32-bit range once multiplied by 1000, and figures of 2^31 bit/s or more are
// all shown as their true values rather than wrapped.
VideoBitrate ComputeVideoFigures(const CalcInputs& inputs);

// VideoRate itself, rounded to a double; -1 when the running time is 0.
double ComputeVideoRate(const CalcInputs& inputs);

struct BitrateTexts {
    std::string computed;
    std::string suggested;
    friend bool operator==(const BitrateTexts&, const BitrateTexts&) = default;
};

// The texts of given figures: each figure in plain decimal followed by its suffix, or "-" and "-"
// where there is no rate.
BitrateTexts TextsOf(const VideoBitrate& figures, std::string_view bps_suffix,
                     std::string_view kbps_suffix);

// The two texts the window shows: the computed video rate in bit/s and the suggested one in
// kbit/s, each truncated toward zero (never rounded) and followed by its suffix. The suffixes
// come from the caller because they are entries of the language tables (" bps" and " kbps"),
// empty until a language is applied. Where the rate is not positive (a running time of 0, a size
// of 0 or less, audio that leaves nothing for the video) both texts are "-", without suffix.
BitrateTexts ComputeVideoBitrate(const CalcInputs& inputs, std::string_view bps_suffix,
                                 std::string_view kbps_suffix);

} // namespace quorvin
