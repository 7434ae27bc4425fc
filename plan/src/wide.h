// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// a * b / c in exact 128-bit arithmetic (quorvin/calc/wide.h); throws std::overflow_error when
// c is 0 or the quotient does not fit 64 bits.
namespace quorvin::plan::detail {

std::uint64_t MulDivFloor(std::uint64_t a, std::uint64_t b, std::uint64_t c);
std::uint64_t MulDivCeil(std::uint64_t a, std::uint64_t b, std::uint64_t c);

// The sign of a * b - c * d, exact.
int CompareProducts(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d);

// a + b, throwing std::overflow_error instead of wrapping.
std::uint64_t CheckedAdd(std::uint64_t a, std::uint64_t b);

} // namespace quorvin::plan::detail
