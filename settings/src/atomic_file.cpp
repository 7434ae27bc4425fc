// SPDX-License-Identifier: MIT
// Why: every save must leave the old file or the new one, whole, whatever kills the writer and
// whatever the machine put in the file's place. So nothing is written in place: a new file is
// made beside the target under a name only a lock holder uses, synced, and renamed over it; and
// no open follows a name into a FIFO or device that could block it.
#include "atomic_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvin::file {
namespace {

// As many links as the kernel follows in one path before it gives up on a loop.
constexpr int kMaxLinkHops = 40;
// Names tried for a temporary file before the save gives up.
constexpr int kTemporaryNames = 100;
// Names tried for the copy of a damaged hive, all of the same second, before the save gives up.
constexpr int kDamagedCopyNames = 100;

std::string FromQString(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

QString ToQString(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

Contents ReadWhole(const std::string& path) {
    Contents contents;
    // Not blocking: a FIFO in the hive's place must not hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            contents.status = Contents::Status::Missing;
        }
        return contents;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return contents;
    }
    contents.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return contents;
        }
        if (got == 0) {
            break;
        }
        contents.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    contents.status = Contents::Status::Read;
    return contents;
}

bool MayReadAndWrite(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0;
}

std::optional<std::string> ResolveLinks(const std::string& path) {
    QString current = ToQString(path);
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink()) {
            return FromQString(info.absoluteFilePath());
        }
        current = info.symLinkTarget();
    }
    return std::nullopt;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool EnsureFolder(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const std::size_t slash = folder.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash);
    if (slash != std::string::npos && slash > 0 && !EnsureFolder(parent)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return errno == EEXIST;
    }
    const std::string above = slash == 0 ? "/" : parent;
    // Root making a user's folders gives them to the user who owns the folder above.
    if (::geteuid() == 0 && ::stat(above.c_str(), &info) == 0 &&
        ::chown(folder.c_str(), info.st_uid, info.st_gid) != 0) {
        ::rmdir(folder.c_str());
        return false;
    }
    return SyncFolder(above);
}

std::optional<Owner> OwnerToKeep(const std::string& path, const std::string& folder) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return Owner{info.st_uid, info.st_gid};
    }
    if (::geteuid() == 0 && ::stat(folder.c_str(), &info) == 0) {
        return Owner{info.st_uid, info.st_gid};
    }
    return std::nullopt;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode,
                 const std::optional<Owner>& owner) {
    return ReplaceFile(
        path, [bytes](const ByteSink& sink) { return sink(bytes); }, mode, owner);
}

bool ReplaceFile(const std::string& path, const std::function<bool(const ByteSink&)>& write,
                 mode_t mode, const std::optional<Owner>& owner) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = path + std::string(kSavingMark) + std::to_string(::getpid()) + "-" +
                    std::to_string(attempt);
        // Whatever is found at the name (a FIFO, a device, a link) is never opened.
        fd = ::open(temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt == kTemporaryNames)) {
            return false;
        }
    }
    struct stat info {};
    const bool owned =
        !owner ||
        (::fstat(fd, &info) == 0 && info.st_uid == owner->uid && info.st_gid == owner->gid) ||
        ::fchown(fd, owner->uid, owner->gid) == 0;
    const bool written = owned && ::fchmod(fd, mode) == 0 &&
                         write([fd](std::string_view bytes) { return WriteAll(fd, bytes); }) &&
                         ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void RemoveLeftovers(const std::string& folder, const std::string& path) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    // The hive's own and those of the copies kept of a damaged one.
    const std::string hive_name = path.substr(path.find_last_of('/') + 1) + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.starts_with(hive_name) && name.find(kSavingMark) != std::string_view::npos) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

std::string Folder(const std::string& path) {
    return FromQString(QFileInfo(ToQString(path)).absolutePath());
}

bool KeepDamaged(const std::string& path, const std::string& bytes) {
    const std::string stem = path + ".damaged-" +
                             QDateTime::currentDateTimeUtc()
                                 .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
                                 .toStdString();
    for (int n = 0; n < kDamagedCopyNames; ++n) {
        const std::string name = n == 0 ? stem : stem + "-" + std::to_string(n);
        if (::access(name.c_str(), F_OK) == 0) {
            continue;
        }
        return ReplaceFile(name, bytes, 0600, OwnerToKeep(path, Folder(path)));
    }
    return false;
}

} // namespace quorvin::file
