// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/settings/hive_text.h>
#include <quorvin/settings/registry.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// The current user's hive kept in one file in the registry's text export form. Reads take the
// file as it is. A key opened for writing holds the writers' lock until it is closed, with the
// file read once; each value write then replaces the file atomically and durably, or raises and
// leaves it byte-identical. A write whose folder could not be synced goes to report_unsynced,
// when given, and still counts as done.
class FileRegistry : public TypedValueAccessor {
public:
    explicit FileRegistry(std::string hive_path, UnsyncedFolderReport report_unsynced = {});
    ~FileRegistry() override;
    FileRegistry(const FileRegistry&) = delete;
    FileRegistry& operator=(const FileRegistry&) = delete;

    // $XDG_CONFIG_HOME/Varnesso/Quorvin.reg, or under $HOME/.config; empty when neither is known.
    static std::string DefaultHivePath();

    bool KeyExists(std::string_view key) override;
    bool OpenKeyReadOnly(std::string_view key) override;
    bool OpenKey(std::string_view key) override;
    void CloseKey() override;

protected:
    std::optional<RegistryValue> QueryValue(std::string_view name) override;
    bool SetValue(std::string_view name, const RegistryValue& value) override;

private:
    struct Session; // the lock and the file as read, while a key is open for writing

    std::string path_;
    UnsyncedFolderReport reportUnsynced_;
    // At most one of the two is there: the key is open for writing, or read-only.
    std::unique_ptr<Session> session_;
    std::optional<hive::HiveText> snapshot_; // what a read-only open saw
    std::string openKey_;                    // full name, under the root
};

} // namespace quorvin
