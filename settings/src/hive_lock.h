#pragma once

#include <QLockFile>
#include <QString>

#include <string>

namespace quorvin::file {

// The hive's writers' lock, held for one whole save.
class HiveLock {
public:
    explicit HiveLock(const std::string& hivePath);
    bool Acquire();

private:
    bool RemoveUnnamedLocks() const;

    QString path_;
    QLockFile lock_;
};

} // namespace quorvin::file
