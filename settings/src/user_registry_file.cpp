// SPDX-License-Identifier: MIT
#include <quorvin/settings/file_registry.h>
#include <quorvin/settings/user_registry.h>

namespace quorvin {

// Where there is no registry, the hive lives in one per-user file.
AccessorFactory UserRegistry(UnsyncedFolderReport report_unsynced) {
    std::string path = FileRegistry::DefaultHivePath();
    return [path = std::move(path), report_unsynced = std::move(report_unsynced)] {
        return std::make_unique<FileRegistry>(path, report_unsynced);
    };
}

} // namespace quorvin
