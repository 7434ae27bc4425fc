#include <quorvin/settings/file_registry.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvin {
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

std::string FullKey(std::string_view key) {
    return std::string(hive::kRootName) + "\\" + std::string(key);
}

QString ToQString(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string FromQString(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

struct FileContents {
    enum class Status { Missing, Read, Failed };
    Status status = Status::Failed;
    std::string bytes;
};

FileContents ReadWhole(const std::string& path) {
    FileContents contents;
    // Not blocking: a FIFO in the hive's place must not hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            contents.status = FileContents::Status::Missing;
        }
        return contents;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return contents;
    }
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
    contents.status = FileContents::Status::Read;
    return contents;
}

bool MayReadAndWrite(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0;
}

// As many links as the kernel follows in one path before it gives up on a loop.
constexpr int kMaxLinkHops = 40;

// The file a symlinked hive points to, so that the link itself stays a link.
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

// Creates the missing folders of the path, readable by their user only, each one on disk before
// the file goes into it.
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
    return SyncFolder(slash == 0 ? "/" : parent);
}

// Temporary files are the hive's name with this and more after it. Only a writer holding the
// lock makes them, so one found under the lock was left by a writer killed mid-save.
constexpr std::string_view kSavingMark = ".saving-";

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

// Writes a temporary file beside the target, syncs it and renames it over the target; on any
// failure the temporary file is removed and the target is untouched.
bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = path + std::string(kSavingMark) + std::to_string(::getpid()) + "-" +
                    std::to_string(attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt == 100)) {
            return false;
        }
    }
    const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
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
    const std::string hiveName = path.substr(path.find_last_of('/') + 1) + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.starts_with(hiveName) && name.find(kSavingMark) != std::string_view::npos) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

std::string Folder(const std::string& path) {
    return FromQString(QFileInfo(ToQString(path)).absolutePath());
}

// Keeps a file we cannot read as a hive beside it, under a name that says why.
bool KeepDamaged(const std::string& path, const std::string& bytes) {
    const std::string stem = path + ".damaged-" +
                             QDateTime::currentDateTimeUtc()
                                 .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
                                 .toStdString();
    for (int n = 0; n < 100; ++n) {
        const std::string name = n == 0 ? stem : stem + "-" + std::to_string(n);
        if (::access(name.c_str(), F_OK) == 0) {
            continue;
        }
        return ReplaceFile(name, bytes, 0600);
    }
    return false;
}

class HiveLock {
public:
    explicit HiveLock(const std::string& hivePath)
        : path_(ToQString(hivePath + ".lock")), lock_(path_) {
        lock_.setStaleLockTime(kLiveLockMs);
    }

    bool Acquire() {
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

private:
    // Qt guards the removal of a stale lock with a lock of its own (".rmlock"), and that one
    // with another; a writer killed while making any of them leaves it empty, naming no one.
    bool RemoveUnnamedLocks() const {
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

    QString path_;
    QLockFile lock_;
};

// Re-reads the hive under the lock, applies one change and replaces the file.
bool Store(const std::string& hivePath, const std::function<void(hive::HiveText&)>& change) {
    if (hivePath.empty()) {
        return false;
    }
    const std::optional<std::string> target = ResolveLinks(hivePath);
    if (!target || !EnsureFolder(Folder(*target))) {
        return false;
    }
    HiveLock lock(*target);
    if (!lock.Acquire()) {
        return false;
    }
    const FileContents current = ReadWhole(*target);
    if (current.status == FileContents::Status::Failed) {
        return false;
    }
    const bool isNew = current.status == FileContents::Status::Missing;
    // Replacing by rename would get round a file's own read-only mode: honour it.
    if (!isNew && !MayReadAndWrite(*target)) {
        return false;
    }
    struct stat info {};
    const mode_t mode = !isNew && ::stat(target->c_str(), &info) == 0 ? info.st_mode & 07777 : 0600;
    const std::string folder = Folder(*target);
    RemoveLeftovers(folder, *target);
    hive::HiveText text = isNew ? hive::NewHive() : hive::ParseHive(current.bytes);
    if (text.damaged && !KeepDamaged(*target, current.bytes)) {
        return false;
    }
    if (text.damaged || text.lines.empty()) {
        text = hive::NewHive();
    }
    change(text);
    return ReplaceFile(*target, hive::WriteHive(text), mode) && SyncFolder(folder);
}

} // namespace

FileRegistry::FileRegistry(std::string hivePath) : path_(std::move(hivePath)) {}

std::string FileRegistry::DefaultHivePath() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME would depend on the working folder; the standard says ignore it.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else if (home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.config";
    } else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir) {
        base = std::string(user->pw_dir) + "/.config";
    } else {
        return {};
    }
    return base + "/Varnesso/Quorvin.reg";
}

bool FileRegistry::KeyExists(std::string_view key) {
    if (path_.empty() || !MayReadAndWrite(path_)) {
        return false;
    }
    const FileContents contents = ReadWhole(path_);
    return contents.status == FileContents::Status::Read &&
           hive::HasKey(hive::ParseHive(contents.bytes), FullKey(key));
}

bool FileRegistry::OpenKeyReadOnly(std::string_view key) {
    CloseKey();
    if (path_.empty()) {
        return false;
    }
    const FileContents contents = ReadWhole(path_);
    if (contents.status != FileContents::Status::Read) {
        return false;
    }
    hive::HiveText text = hive::ParseHive(contents.bytes);
    if (!hive::HasKey(text, FullKey(key))) {
        return false;
    }
    snapshot_ = std::move(text);
    openKey_ = FullKey(key);
    open_ = true;
    return true;
}

bool FileRegistry::OpenKey(std::string_view key) {
    CloseKey();
    const std::string full = FullKey(key);
    const FileContents contents = path_.empty() ? FileContents{} : ReadWhole(path_);
    const bool present = contents.status == FileContents::Status::Read &&
                         hive::HasKey(hive::ParseHive(contents.bytes), full) &&
                         MayReadAndWrite(path_);
    if (!present && !Store(path_, [&](hive::HiveText& text) { hive::AddKey(text, full); })) {
        return false;
    }
    openKey_ = full;
    open_ = true;
    writable_ = true;
    return true;
}

void FileRegistry::CloseKey() {
    open_ = false;
    writable_ = false;
    snapshot_.reset();
    openKey_.clear();
}

std::optional<RegistryValue> FileRegistry::QueryValue(std::string_view name) {
    if (!open_) {
        return std::nullopt;
    }
    if (snapshot_) {
        return hive::FindValue(*snapshot_, openKey_, name);
    }
    const FileContents contents = ReadWhole(path_);
    if (contents.status != FileContents::Status::Read) {
        return std::nullopt;
    }
    return hive::FindValue(hive::ParseHive(contents.bytes), openKey_, name);
}

bool FileRegistry::SetValue(std::string_view name, const RegistryValue& value) {
    if (!open_ || !writable_) {
        return false;
    }
    return Store(path_, [&](hive::HiveText& text) { hive::SetValue(text, openKey_, name, value); });
}

} // namespace quorvin
