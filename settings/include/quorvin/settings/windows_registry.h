// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/settings/registry.h>

#include <string>
#include <string_view>

namespace quorvin {

// The current user's part of the Windows registry, through the ANSI registry functions, so that
// strings are the system's ANSI code page as everywhere else in the program. Built on Windows
// only.
// It does not derive from TypedValueAccessor: the read rules there are the registry's own,
// copied for the other backings, and here the registry functions apply them themselves (the
// 4-byte buffer, ERROR_MORE_DATA, the type check), so a copy on top could only drift from them.
class WindowsRegistry : public RegistryAccessor {
public:
    WindowsRegistry() = default;
    WindowsRegistry(const WindowsRegistry&) = delete;
    WindowsRegistry& operator=(const WindowsRegistry&) = delete;
    ~WindowsRegistry() override;

    bool KeyExists(std::string_view key) override;
    bool OpenKeyReadOnly(std::string_view key) override;
    bool OpenKey(std::string_view key) override;

    std::int32_t ReadInteger(std::string_view name) override;
    std::string ReadString(std::string_view name) override;
    void WriteInteger(std::string_view name, std::int32_t value) override;
    void WriteString(std::string_view name, std::string_view value) override;

    void CloseKey() override;

private:
    void* key_ = nullptr; // HKEY, kept opaque so that callers need no <windows.h>
};

} // namespace quorvin
