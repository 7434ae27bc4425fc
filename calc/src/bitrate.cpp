// SPDX-License-Identifier: MIT
#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/convert.h>
#include <quorvin/calc/extended.h>

namespace quorvin {
namespace {

constexpr std::int64_t kBitsPerMB = 8'388'608;
constexpr std::int64_t kBitsPerKbit = 1000;
constexpr double kSinglePassFactor = -0.033;
constexpr double kDoublePassFactor = 0.0055;

// The extended value nearest to 0.001 (just below it): round(2^73 / 1000) * 2^-73.
constexpr Extended kMilli = Extended::Raw(false, 9'444'732'965'739'290'427u, -73);

std::string WithSuffix(std::int64_t figure, std::string_view suffix) {
    std::string text = TextOf(figure);
    text += suffix;
    return text;
}

// 1 + factor is exact, and the same for every call: the two factors' sums are made once.
Extended DivisorFor(double factor) {
    static const Extended one = Extended::FromInt(1);
    static const Extended single_pass = one + Extended::FromDouble(kSinglePassFactor);
    static const Extended double_pass = one + Extended::FromDouble(kDoublePassFactor);
    if (factor == kDoublePassFactor) {
        return double_pass;
    }
    if (factor == kSinglePassFactor) {
        return single_pass;
    }
    return one + Extended::FromDouble(factor);
}

} // namespace

double PassFactor(std::int32_t pass_mode) {
    double factor = 0.0;
    if ((pass_mode & ModeSinglePass) != 0) {
        factor = kSinglePassFactor;
    }
    if ((pass_mode & ModeDoublePass) != 0) {
        factor = kDoublePassFactor;
    }
    return factor;
}

double ComputeVideoRate(const CalcInputs& inputs) {
    const std::int64_t seconds = std::int64_t{inputs.LengthMin} * 60;
    if (seconds == 0) {
        return -1.0;
    }
    const Extended bits = Extended::FromInt(inputs.SizeMB * kBitsPerMB);
    const Extended total_rate = bits / Extended::FromInt(seconds);
    const Extended divisor = DivisorFor(PassFactor(inputs.PassMode));
    const Extended audio_rate = Extended::FromInt(inputs.AudioKbps * kBitsPerKbit);
    return (total_rate / divisor - audio_rate).ToDouble();
}

VideoBitrate ComputeVideoFigures(const CalcInputs& inputs) {
    const double rate = ComputeVideoRate(inputs);
    if (!(rate > 0.0)) {
        return {};
    }
    const Extended exact = Extended::FromDouble(rate);
    return {true, exact.TruncToInt(), (exact * kMilli).TruncToInt()};
}

BitrateTexts TextsOf(const VideoBitrate& figures, std::string_view bps_suffix,
                     std::string_view kbps_suffix) {
    if (!figures.has_rate) {
        return {"-", "-"};
    }
    return {WithSuffix(figures.bps, bps_suffix), WithSuffix(figures.kbps, kbps_suffix)};
}

BitrateTexts ComputeVideoBitrate(const CalcInputs& inputs, std::string_view bps_suffix,
                                 std::string_view kbps_suffix) {
    return TextsOf(ComputeVideoFigures(inputs), bps_suffix, kbps_suffix);
}

} // namespace quorvin
