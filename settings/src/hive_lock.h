// SPDX-License-Identifier: MIT
#pragma once

#include <QLockFile>
#include <QString>

#include <string>

namespace quorvin::file {

// The hive's writers' lock, held for one whole save.
class HiveLock {
public:
    explicit HiveLock(const std::string& hive_path);
    // Waits while other writers finish their saves, however many; gives up at once when
    // something other than a file is in the lock's place, and when one holder keeps the lock
    // past the time any save takes.
    bool Acquire();

private:
    bool PlacesAreFiles() const;
    bool RemoveUnnamedLocks() const;

    std::string name_;
    QString path_;
    QLockFile lock_;
};

} // namespace quorvin::file
