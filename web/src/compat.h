// SPDX-License-Identifier: MIT
// Included before every file of the WebAssembly build: emscripten 3.1.6's C++ library lacks
// std::bit_cast, which its compiler can do.
#pragma once

#ifdef __cplusplus
#include <version>
#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif
#endif
