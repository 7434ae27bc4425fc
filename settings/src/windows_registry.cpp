// SPDX-License-Identifier: MIT
#include <quorvin/settings/windows_registry.h>

#include <cstring>
#include <vector>
#include <windows.h>

namespace quorvin {
namespace {

HKEY Handle(void* key) {
    return static_cast<HKEY>(key);
}

} // namespace

WindowsRegistry::~WindowsRegistry() {
    CloseKey();
}

bool WindowsRegistry::KeyExists(std::string_view key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, std::string(key).c_str(), 0, KEY_ALL_ACCESS, &handle) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

bool WindowsRegistry::OpenKeyReadOnly(std::string_view key) {
    CloseKey();
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, std::string(key).c_str(), 0, KEY_READ, &handle) !=
        ERROR_SUCCESS) {
        return false;
    }
    key_ = handle;
    return true;
}

bool WindowsRegistry::OpenKey(std::string_view key) {
    CloseKey();
    HKEY handle = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, std::string(key).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &handle,
                        &disposition) != ERROR_SUCCESS) {
        return false;
    }
    key_ = handle;
    return true;
}

std::int32_t WindowsRegistry::ReadInteger(std::string_view name) {
    const std::string valueName(name);
    // Zeroed, so that data shorter than 4 bytes reads the same every time.
    BYTE buffer[4] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof buffer;
    // ERROR_MORE_DATA is data that does not fit into the 4 bytes.
    if (key_ == nullptr || RegQueryValueExA(Handle(key_), valueName.c_str(), nullptr, &type, buffer,
                                            &size) != ERROR_SUCCESS) {
        throw ERegistryException::FailedToGet(name);
    }
    if (type != REG_DWORD) {
        throw ERegistryException::InvalidType(name);
    }
    return static_cast<std::int32_t>(
        DwordFromBytes(std::string_view(reinterpret_cast<const char*>(buffer), sizeof buffer)));
}

std::string WindowsRegistry::ReadString(std::string_view name) {
    const std::string valueName(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (key_ == nullptr ||
        RegQueryValueExA(Handle(key_), valueName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0) {
        return {};
    }
    std::vector<char> data;
    LONG result = ERROR_MORE_DATA;
    // The value may grow between asking its size and reading it.
    while (result == ERROR_MORE_DATA) {
        data.assign(static_cast<std::size_t>(size) + 1, '\0'); // a NUL even if the data has none
        DWORD got = size;
        result = RegQueryValueExA(Handle(key_), valueName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &got);
        size = got;
    }
    if (result == ERROR_FILE_NOT_FOUND || (result == ERROR_SUCCESS && size == 0)) {
        return {};
    }
    if (result != ERROR_SUCCESS) {
        throw ERegistryException::FailedToGet(name);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        throw ERegistryException::InvalidType(name);
    }
    return std::string(data.data(), strnlen(data.data(), size));
}

void WindowsRegistry::WriteInteger(std::string_view name, std::int32_t value) {
    const std::string valueName(name);
    const std::string data = DwordBytes(static_cast<std::uint32_t>(value));
    if (key_ == nullptr || RegSetValueExA(Handle(key_), valueName.c_str(), 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(data.data()),
                                          static_cast<DWORD>(data.size())) != ERROR_SUCCESS) {
        throw ERegistryException::FailedToSet(name);
    }
}

void WindowsRegistry::WriteString(std::string_view name, std::string_view value) {
    const std::string valueName(name);
    const std::string text(value); // with its terminating NUL, which is stored too
    if (key_ == nullptr || text.size() >= MAXDWORD ||
        RegSetValueExA(Handle(key_), valueName.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS) {
        throw ERegistryException::FailedToSet(name);
    }
}

void WindowsRegistry::CloseKey() {
    if (key_ != nullptr) {
        RegCloseKey(Handle(key_)); // no flush: the registry writes back lazily, as always
        key_ = nullptr;
    }
}

} // namespace quorvin
