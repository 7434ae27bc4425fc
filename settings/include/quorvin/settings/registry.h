// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvin {

// The registry's failure, with its three messages (name: the value's name).
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    static ERegistryException FailedToGet(std::string_view name);
    static ERegistryException InvalidType(std::string_view name);
    static ERegistryException FailedToSet(std::string_view name);
};

// Value types as the registry numbers them.
enum RegistryType : std::uint32_t {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
    RegQword = 11,
};

// One value: its type and its exact bytes (a string's terminating NUL included).
struct RegistryValue {
    std::uint32_t type = RegNone;
    std::string data;
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// A REG_DWORD's data: the number's four bytes, little-endian, as the registry stores it.
std::string DwordBytes(std::uint32_t bits);
// The number in little-endian data of up to four bytes; shorter data gives its low bytes.
std::uint32_t DwordFromBytes(std::string_view data);

// A write that is in place but whose folder could not be synced to disk: only a crash in the
// next moments could still lose it, which is worth a word to the user but not a failed write.
// The store reports it to whoever made it; the program decides how to say it.
struct UnsyncedFolder {
    std::string folder;
    int error = 0; // the errno of the failed sync
};
using UnsyncedFolderReport = std::function<void(const UnsyncedFolder&)>;

// The accessor operations the two settings sequences need, on the current user's hive. Key paths
// are relative to that root; key and value names are matched ignoring letter case.
class RegistryAccessor {
public:
    virtual ~RegistryAccessor() = default;

    // True when the key can be opened with all access rights.
    virtual bool KeyExists(std::string_view key) = 0;
    // Opens an existing key with read rights only.
    virtual bool OpenKeyReadOnly(std::string_view key) = 0;
    // Opens a key with all access rights, creating it (non-volatile) when missing.
    virtual bool OpenKey(std::string_view key) = 0;

    // A REG_DWORD of 4 bytes. Missing, or data that does not fit into 4 bytes: FailedToGet;
    // fits but of another type: InvalidType.
    virtual std::int32_t ReadInteger(std::string_view name) = 0;
    // Missing or empty data (of any type): the empty text. REG_SZ or REG_EXPAND_SZ: the text as
    // stored, up to its first NUL. Any other type: InvalidType.
    virtual std::string ReadString(std::string_view name) = 0;
    // Each raises FailedToSet when the write fails.
    virtual void WriteInteger(std::string_view name, std::int32_t value) = 0;
    virtual void WriteString(std::string_view name, std::string_view value) = 0;

    // Closes the open key, if any, without forcing a flush.
    virtual void CloseKey() = 0;
};

// The read and write rules above, over any store that can fetch and keep one typed value of the
// open key. Backings that hold values in memory or in a file derive from this.
class TypedValueAccessor : public RegistryAccessor {
public:
    std::int32_t ReadInteger(std::string_view name) override;
    std::string ReadString(std::string_view name) override;
    void WriteInteger(std::string_view name, std::int32_t value) override;
    void WriteString(std::string_view name, std::string_view value) override;

protected:
    // Nothing when no key is open or the value is missing.
    virtual std::optional<RegistryValue> QueryValue(std::string_view name) = 0;
    // False when no key is open for writing or the value could not be stored durably.
    virtual bool SetValue(std::string_view name, const RegistryValue& value) = 0;
};

// Registry names compare ignoring ASCII letter case.
struct RegistryNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
    static bool Equal(std::string_view a, std::string_view b);
};

// A hive held in memory: for tests, and for callers who want no persistence.
class MemoryRegistry : public TypedValueAccessor {
public:
    struct Key {
        std::map<std::string, RegistryValue, RegistryNameLess> values;
        bool full_access = true; // false: exists, but cannot be opened with all access rights
    };
    using Hive = std::map<std::string, Key, RegistryNameLess>;

    explicit MemoryRegistry(std::shared_ptr<Hive> hive) : hive_(std::move(hive)) {}

    bool KeyExists(std::string_view key) override;
    bool OpenKeyReadOnly(std::string_view key) override;
    bool OpenKey(std::string_view key) override;
    void CloseKey() override;

protected:
    std::optional<RegistryValue> QueryValue(std::string_view name) override;
    bool SetValue(std::string_view name, const RegistryValue& value) override;

private:
    std::shared_ptr<Hive> hive_;
    Key* open_ = nullptr;
    bool writable_ = false;
};

} // namespace quorvin
