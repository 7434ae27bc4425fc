#pragma once

#include <quorvin/settings/registry.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvin::testing {

// A REG_DWORD as the registry stores it.
inline RegistryValue Dword(std::uint32_t bits) {
    return {RegDword, DwordBytes(bits)};
}

inline RegistryValue Dword(std::int32_t n) {
    return Dword(static_cast<std::uint32_t>(n));
}

// A REG_SZ with its terminating NUL.
inline RegistryValue Sz(std::string_view text) {
    return {RegSz, std::string(text) + '\0'};
}

} // namespace quorvin::testing
