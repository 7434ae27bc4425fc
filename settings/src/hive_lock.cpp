// Why: writers of one hive must take turns, and a writer killed at any point must not lock the
// others out. Qt's lock file gives both across processes (it names its owner, and a lock whose
// owner is dead is taken over); on top of it, what Qt leaves unnamed is cleared here.
#include "hive_lock.h"

#include "atomic_file.h"

#include <QDateTime>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace quorvin::file {
namespace {

using namespace std::chrono_literals;

// A live writer holds the lock for a few milliseconds; a save gives up after this.
constexpr auto kLockTimeout = 5s;
// A lock file that names a dead process is taken over at once. One that names no process was
// left by a writer that died between creating it and filling it in; it goes after this short
// while. Either way the removal needs the file's kernel lock, which a live holder keeps, so a live
// writer's lock is never taken away.
constexpr qint64 kUnnamedLockMs = 250;
// Where kernel locks do not work (some network file systems), the age after which a lock that
// names a live process counts as hung.
constexpr int kLiveLockMs = 30000;

} // namespace

HiveLock::HiveLock(const std::string& hivePath)
    : path_(ToQString(hivePath + ".lock")), lock_(path_) {
    lock_.setStaleLockTime(kLiveLockMs);
}

bool HiveLock::Acquire() {
    const auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
    for (;;) {
        if (lock_.tryLock(0)) {
            return true;
        }
        if (lock_.error() != QLockFile::LockFailedError) {
            return false;
        }
        if (RemoveUnnamedLocks()) {
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Short naps: a writer holds the lock only for one rewrite of a small file.
        std::this_thread::sleep_for(5ms);
    }
}

// Qt guards the removal of a stale lock with a lock of its own (".rmlock"), and that one
// with another; a writer killed while making any of them leaves it empty, naming no one.
bool HiveLock::RemoveUnnamedLocks() const {
    bool removed = false;
    QString path = path_;
    for (int depth = 0; depth < 4; ++depth, path += QStringLiteral(".rmlock")) {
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
