// SPDX-License-Identifier: MIT
// Why: writers of one hive must take turns, and a writer killed at any point must not lock the
// others out. Qt's lock file gives both across processes (it names its owner, and a lock whose
// owner is dead is taken over); on top of it, what Qt leaves unnamed is cleared here, nothing but
// a file is ever opened at the lock's names (Qt would block reading a FIFO there), and a waiter
// gives up only on a holder that stays, never on a queue of writers that each finish.
#include "hive_lock.h"

#include "atomic_file.h"

#include <QDateTime>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace quorvin::file {
namespace {

using namespace std::chrono_literals;

// A save holds the lock for a few milliseconds, two seconds on the largest hive; a waiter gives
// up on a holder that keeps it for longer than this.
constexpr auto kLockTimeout = 5s;
// A lock file that names a dead process is taken over at once. One that names no process was
// left by a writer that died between creating it and filling it in; it goes after this short
// while. Either way the removal needs the file's kernel lock, which a live holder keeps, so a live
// writer's lock is never taken away.
constexpr qint64 kUnnamedLockMs = 250;
// Where kernel locks do not work (some network file systems), the age after which a lock that
// names a live process counts as hung.
constexpr int kLiveLockMs = 30000;
// Qt's removal lock, and its own, each the name before it and this.
constexpr std::string_view kRemovalSuffix = ".rmlock";
constexpr int kLockNames = 4;

// Nothing there, a file, or a link that leads to a file or to nothing.
bool IsFileOrFree(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return true;
    }
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
        return true;
    }
    return S_ISREG(info.st_mode);
}

// Who holds the lock now: a new holder makes a new file.
struct Holder {
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const Holder& other) const {
        return inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

Holder HolderOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return {info.st_ino, info.st_mtim};
}

} // namespace

HiveLock::HiveLock(const std::string& hive_path)
    : name_(hive_path + ".lock"), path_(ToQString(name_)), lock_(path_) {
    lock_.setStaleLockTime(kLiveLockMs);
}

bool HiveLock::Acquire() {
    Holder holder = HolderOf(name_);
    auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
    for (;;) {
        if (!PlacesAreFiles()) {
            return false;
        }
        if (lock_.tryLock(0)) {
            return true;
        }
        if (lock_.error() != QLockFile::LockFailedError) {
            return false;
        }
        if (RemoveUnnamedLocks()) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (const Holder current = HolderOf(name_); !(current == holder)) {
            holder = current;
            deadline = now + kLockTimeout;
        } else if (now >= deadline) {
            return false;
        }
        // Short naps: a save holds the lock only for the rewrites of one file.
        std::this_thread::sleep_for(5ms);
    }
}

bool HiveLock::PlacesAreFiles() const {
    std::string name = name_;
    for (int depth = 0; depth < kLockNames; ++depth, name += kRemovalSuffix) {
        if (!IsFileOrFree(name)) {
            return false;
        }
    }
    return true;
}

// Qt guards the removal of a stale lock with a lock of its own, and that one with another; a
// writer killed while making any of them leaves it empty, naming no one.
bool HiveLock::RemoveUnnamedLocks() const {
    bool removed = false;
    const QString suffix = ToQString(std::string(kRemovalSuffix));
    QString path = path_;
    for (int depth = 0; depth < kLockNames; ++depth, path += suffix) {
        QLockFile lock(path);
        qint64 pid = 0;
        QString host;
        QString application;
        const QFileInfo info(path);
        if (!info.exists() || lock.getLockInfo(&pid, &host, &application)) {
            continue;
        }
        const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
        if (std::abs(age) > kUnnamedLockMs && lock.removeStaleLockFile()) {
            removed = true;
        }
    }
    return removed;
}

} // namespace quorvin::file
