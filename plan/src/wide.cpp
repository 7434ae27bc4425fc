// SPDX-License-Identifier: MIT
#include "wide.h"

#include <quorvin/calc/wide.h>

#include <stdexcept>

namespace quorvin::plan::detail {
namespace {

std::uint64_t Divide(wide::U128 n, std::uint64_t d, std::uint64_t& remainder) {
    if (d == 0) {
        throw std::overflow_error("division by zero");
    }
    if (n.hi >= d) {
        throw std::overflow_error("the result does not fit 64 bits");
    }
    if (n.hi == 0) {
        remainder = n.lo % d;
        return n.lo / d;
    }
    const wide::QuotientRemainder qr = wide::Divide(n.hi, n.lo, d);
    remainder = qr.remainder;
    return qr.quotient;
}

} // namespace

std::uint64_t MulDivFloor(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t remainder = 0;
    return Divide(wide::Multiply(a, b), c, remainder);
}

std::uint64_t MulDivCeil(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t remainder = 0;
    const std::uint64_t quotient = Divide(wide::Multiply(a, b), c, remainder);
    return remainder == 0 ? quotient : CheckedAdd(quotient, 1);
}

int CompareProducts(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    const wide::U128 left = wide::Multiply(a, b);
    const wide::U128 right = wide::Multiply(c, d);
    if (left.hi != right.hi) {
        return left.hi < right.hi ? -1 : 1;
    }
    if (left.lo != right.lo) {
        return left.lo < right.lo ? -1 : 1;
    }
    return 0;
}

std::uint64_t CheckedAdd(std::uint64_t a, std::uint64_t b) {
    if (a > UINT64_MAX - b) {
        throw std::overflow_error("the result does not fit 64 bits");
    }
    return a + b;
}

} // namespace quorvin::plan::detail
