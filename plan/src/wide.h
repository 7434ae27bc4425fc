#pragma once

#include <cstdint>

// a * b / c in exact 128-bit arithmetic written out in 64-bit halves, so that every compiler
// gives the same result; throws std::overflow_error when the quotient does not fit 64 bits.
namespace quorvin::plan::detail {

std::uint64_t MulDivFloor(std::uint64_t a, std::uint64_t b, std::uint64_t c);
std::uint64_t MulDivCeil(std::uint64_t a, std::uint64_t b, std::uint64_t c);

// a + b, throwing std::overflow_error instead of wrapping.
std::uint64_t CheckedAdd(std::uint64_t a, std::uint64_t b);

} // namespace quorvin::plan::detail
