// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/settings/hive_text.h>
#include <quorvin/settings/registry.h>
#include <quorvin/settings/settings.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvin::testing {

// The settings key's full name in a hive file.
inline const std::string kFullSettingsKey =
    std::string(hive::kRootName) + "\\" + std::string(SettingsKeyPath);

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
