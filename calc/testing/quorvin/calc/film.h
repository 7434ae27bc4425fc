// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/printers.h>

#include <cstdint>

namespace quorvin::testing {

// A film's inputs as the window holds them once its fields are settled: each last accepted
// copy equals its value. Written with designated initializers, so a row reads by name.
struct FilmSpec {
    std::int32_t LengthMin = 0;
    std::int32_t AudioKbps = 0;
    std::int32_t SizeMB = 0;
    std::int32_t PassMode = ModeDoublePass;
};

inline CalcInputs Film(const FilmSpec& film) {
    return {.LengthMin = film.LengthMin,
            .LastLengthMin = film.LengthMin,
            .AudioKbps = film.AudioKbps,
            .SizeMB = film.SizeMB,
            .LastSizeMB = film.SizeMB,
            .PassMode = film.PassMode};
}

} // namespace quorvin::testing
