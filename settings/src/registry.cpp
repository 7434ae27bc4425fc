// SPDX-License-Identifier: MIT
#include <quorvin/settings/registry.h>

#include <algorithm>
#include <cstring>

namespace quorvin {
namespace {

char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string DwordBytes(std::uint32_t bits) {
    std::string data(4, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    return data;
}

std::uint32_t DwordFromBytes(std::string_view data) {
    std::uint32_t bits = 0;
    for (std::size_t i = data.size(); i-- > 0;) {
        bits = (bits << 8) | static_cast<unsigned char>(data[i]);
    }
    return bits;
}

ERegistryException ERegistryException::FailedToGet(std::string_view name) {
    return ERegistryException("Failed to get data for '" + std::string(name) + "'");
}

ERegistryException ERegistryException::InvalidType(std::string_view name) {
    return ERegistryException("Invalid data type for '" + std::string(name) + "'");
}

ERegistryException ERegistryException::FailedToSet(std::string_view name) {
    return ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

bool RegistryNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Fold(x) < Fold(y); });
}

bool RegistryNameLess::Equal(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return Fold(x) == Fold(y); });
}

std::int32_t TypedValueAccessor::ReadInteger(std::string_view name) {
    const std::optional<RegistryValue> value = QueryValue(name);
    // The read goes into a 4-byte buffer: what does not fit fails before the type is looked at.
    if (!value || value->data.size() > 4) {
        throw ERegistryException::FailedToGet(name);
    }
    if (value->type != RegDword) {
        throw ERegistryException::InvalidType(name);
    }
    return static_cast<std::int32_t>(DwordFromBytes(value->data));
}

std::string TypedValueAccessor::ReadString(std::string_view name) {
    const std::optional<RegistryValue> value = QueryValue(name);
    if (!value || value->data.empty()) {
        return {};
    }
    if (value->type != RegSz && value->type != RegExpandSz) {
        throw ERegistryException::InvalidType(name);
    }
    return value->data.substr(0, value->data.find('\0'));
}

void TypedValueAccessor::WriteInteger(std::string_view name, std::int32_t value) {
    if (!SetValue(name, {RegDword, DwordBytes(static_cast<std::uint32_t>(value))})) {
        throw ERegistryException::FailedToSet(name);
    }
}

void TypedValueAccessor::WriteString(std::string_view name, std::string_view value) {
    std::string data(value);
    data.push_back('\0');
    if (!SetValue(name, {RegSz, std::move(data)})) {
        throw ERegistryException::FailedToSet(name);
    }
}

bool MemoryRegistry::KeyExists(std::string_view key) {
    const auto it = hive_->find(key);
    return it != hive_->end() && it->second.full_access;
}

bool MemoryRegistry::OpenKeyReadOnly(std::string_view key) {
    CloseKey();
    const auto it = hive_->find(key);
    if (it == hive_->end()) {
        return false;
    }
    open_ = &it->second;
    return true;
}

bool MemoryRegistry::OpenKey(std::string_view key) {
    CloseKey();
    auto it = hive_->find(key);
    if (it == hive_->end()) {
        it = hive_->emplace(std::string(key), Key{}).first;
    }
    if (!it->second.full_access) {
        return false;
    }
    open_ = &it->second;
    writable_ = true;
    return true;
}

void MemoryRegistry::CloseKey() {
    open_ = nullptr;
    writable_ = false;
}

std::optional<RegistryValue> MemoryRegistry::QueryValue(std::string_view name) {
    if (open_ == nullptr) {
        return std::nullopt;
    }
    const auto it = open_->values.find(name);
    if (it == open_->values.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool MemoryRegistry::SetValue(std::string_view name, const RegistryValue& value) {
    if (open_ == nullptr || !writable_) {
        return false;
    }
    // The registry keeps a value's name as first written.
    const auto it = open_->values.find(name);
    if (it != open_->values.end()) {
        it->second = value;
    } else {
        open_->values.emplace(std::string(name), value);
    }
    return true;
}

} // namespace quorvin
