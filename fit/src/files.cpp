// SPDX-License-Identifier: MIT
#include <quorvin/fit/error.h>
#include <quorvin/fit/files.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorvin::fit {
namespace fs = std::filesystem;

void CheckPaths(const fs::path& input, const fs::path& output, bool force) {
    struct stat in {};
    if (::stat(input.c_str(), &in) != 0) {
        throw FitError(Failure{
            .code = FailureCode::InputUnreadable, .path = input, .detail = std::strerror(errno)});
    }
    if (!S_ISREG(in.st_mode)) {
        throw FitError(Failure{.code = FailureCode::InputNotFile, .path = input});
    }
    struct stat out {};
    // stat follows links, so a link to the input shows as the input itself.
    if (::stat(output.c_str(), &out) == 0) {
        if (out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
            throw FitError(Failure{.code = FailureCode::OutputIsInput, .path = output});
        }
        // Not even --force replaces a folder or a device.
        if (!S_ISREG(out.st_mode)) {
            throw FitError(Failure{.code = FailureCode::OutputNotFile, .path = output});
        }
        if (!force) {
            throw FitError(Failure{.code = FailureCode::OutputExists, .path = output});
        }
    } else if (struct stat link{}; ::lstat(output.c_str(), &link) == 0 && !force) {
        throw FitError(Failure{.code = FailureCode::OutputExists, .path = output});
    }
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        throw FitError(Failure{.code = FailureCode::OutputFolderMissing, .path = folder});
    }
}

namespace {

fs::path FolderOf(const fs::path& path) {
    return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// Creates a new hidden file beside `path` with a random name and the mode any new file gets
// (0666 less the umask, applied by the kernel: reading the umask would change it for every
// thread); returns its descriptor and name, or -1 with errno.
int CreateHidden(const fs::path& path, fs::path& made) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int tries = 0; tries < 100; ++tries) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        const fs::path candidate = FolderOf(path) / ("." + path.filename().string() + "." + suffix);
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            made = candidate;
            return fd;
        }
    }
    return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `a` and `b` name the same entry of the same folder, whether it exists yet or not.
bool SameName(const fs::path& a, const fs::path& b) {
    struct stat da {};
    struct stat db {};
    return a.filename() == b.filename() && ::stat(FolderOf(a).c_str(), &da) == 0 &&
           ::stat(FolderOf(b).c_str(), &db) == 0 && SameFile(da, db);
}

} // namespace

void CheckReportPath(const fs::path& report, const fs::path& input, const fs::path& output) {
    for (const auto& [other, what] : {std::pair{&input, "INPUT"}, std::pair{&output, "OUTPUT"}}) {
        struct stat r {};
        struct stat o {};
        if (SameName(report, *other) || (::stat(report.c_str(), &r) == 0 &&
                                         ::stat(other->c_str(), &o) == 0 && SameFile(r, o))) {
            throw FitError("the report " + report.string() + " would replace " + what + " " +
                               other->string() + "; choose another name",
                           kExitUsage);
        }
    }
    if (struct stat r{}; ::stat(report.c_str(), &r) == 0 && !S_ISREG(r.st_mode)) {
        throw FitError("the report " + report.string() + " is not a regular file", kExitUsage);
    }
    const fs::path folder = FolderOf(report);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        throw FitError("the folder of the report, " + folder.string() + ", does not exist",
                       kExitUsage);
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        throw FitError("the folder of the report, " + folder.string() +
                           ", cannot be written: " + std::strerror(errno),
                       kExitUsage);
    }
}

void WriteWhole(const fs::path& path, std::string_view text) {
    fs::path temp;
    const int fd = CreateHidden(path, temp);
    if (fd < 0) {
        throw FitError("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temp.c_str());
        throw FitError("cannot write " + path.string() + ": " + std::strerror(error));
    }
}

namespace {

// The mark a live run puts in its folder once it holds the folder's lock: a folder with the mark
// and a free lock was left by a run that is gone.
constexpr const char* kLiveMark = ".live";

bool LeftoverName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// Removes the files in the open folder `fd` (ours hold no folders).
void EmptyFolder(int fd) {
    const int copy = ::dup(fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0) {
            ::close(copy);
        }
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        ::unlinkat(fd, name.c_str(), 0);
    }
}

} // namespace

PrivateDir::PrivateDir(const fs::path& parent, const std::string& prefix) {
    RemoveLeftovers(parent, prefix);
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw FitError(Failure{
            .code = FailureCode::TempFailed, .path = parent, .detail = std::strerror(errno)});
    }
    path_ = pattern;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    // What was opened must be the folder mkdtemp made, not one put in its place since.
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & 0077) != 0) {
        const int error = errno;
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw FitError(Failure{.code = FailureCode::TempFailed,
                               .path = path_,
                               .detail = fd_ >= 0 ? "it was replaced" : std::strerror(error)});
    }
    // Where the file system has no locks the mark is left out, and the folder is never taken
    // for a leftover.
    if (::flock(fd_, LOCK_EX) == 0) {
        const int mark = ::openat(fd_, kLiveMark, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (mark >= 0) {
            ::close(mark);
        }
    }
}

PrivateDir::~PrivateDir() {
    EmptyFolder(fd_);
    ::rmdir(path_.c_str());
    ::close(fd_);
}

fs::path PrivateDir::Within(const std::string& name) const {
    return fs::path("/proc/self/fd") / std::to_string(fd_) / name;
}

void PrivateDir::RemoveLeftovers(const fs::path& parent, const std::string& prefix) {
    const int parent_fd =
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) {
        return;
    }
    std::vector<std::string> names;
    if (const int copy = ::dup(parent_fd); copy >= 0) {
        if (DIR* dir = ::fdopendir(copy)) {
            while (const dirent* entry = ::readdir(dir)) {
                if (LeftoverName(entry->d_name, prefix)) {
                    names.emplace_back(entry->d_name);
                }
            }
            ::closedir(dir);
        } else {
            ::close(copy);
        }
    }
    for (const std::string& name : names) {
        const int fd =
            ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        struct stat mark {};
        if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(fd, kLiveMark, &mark, AT_SYMLINK_NOFOLLOW) == 0) {
            EmptyFolder(fd);
            ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::close(parent_fd);
}

namespace {

fs::path TmpDir() {
    const char* base = std::getenv("TMPDIR");
    const fs::path dir = base && *base ? base : "/tmp";
    // The encoders run in the folder beside OUTPUT: a relative TMPDIR would name another folder
    // there.
    std::error_code error;
    fs::path absolute = fs::absolute(dir, error);
    return error ? dir : absolute;
}

} // namespace

TempDir::TempDir() : PrivateDir(TmpDir(), "quorvin-fit-") {}

OutputDir::OutputDir(const fs::path& output) : PrivateDir(FolderOf(output), ".quorvin-fit-") {}

TempBeside::TempBeside(const PrivateDir& dir, std::string name)
    : dir_(&dir), name_(std::move(name)) {}

TempBeside::TempBeside(TempBeside&& other) noexcept
    : dir_(other.dir_), name_(std::exchange(other.name_, {})) {}

TempBeside& TempBeside::operator=(TempBeside&& other) noexcept {
    if (this != &other) {
        Remove();
        dir_ = other.dir_;
        name_ = std::exchange(other.name_, {});
    }
    return *this;
}

TempBeside::~TempBeside() {
    Remove();
}

fs::path TempBeside::Path() const {
    return dir_->Within(name_);
}

void TempBeside::Remove() noexcept {
    if (!name_.empty()) {
        ::unlinkat(dir_->Fd(), name_.c_str(), 0);
        name_.clear();
    }
}

void TempBeside::CommitTo(const fs::path& output, bool force) {
    const int dir = dir_->Fd();
    const char* from = name_.c_str();
    // ffmpeg made it with the mode any new file gets (0666 less the umask); reading the umask
    // here would change it for every thread of the process.
    const auto appeared = [&] {
        return FitError(Failure{.code = FailureCode::OutputAppeared, .path = output});
    };
    const auto failed = [&](int error) {
        return FitError(Failure{
            .code = FailureCode::CommitFailed, .path = output, .detail = std::strerror(error)});
    };
    if (force) {
        if (::renameat(dir, from, AT_FDCWD, output.c_str()) != 0) {
            throw failed(errno);
        }
        name_.clear();
        return;
    }
    if (::renameat2(dir, from, AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) {
        name_.clear();
        return;
    }
    if (errno == EEXIST) {
        throw appeared();
    }
    // FUSE, and some network file systems, refuse the flag (EINVAL); a hard link is as atomic
    // and never replaces a file either.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        throw failed(errno);
    }
    if (::linkat(dir, from, AT_FDCWD, output.c_str(), 0) == 0) {
        ::unlinkat(dir, from, 0);
        name_.clear();
        return;
    }
    if (errno == EEXIST) {
        throw appeared();
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        throw failed(errno);
    }
    // No hard links either: a rename after checking, which a file appearing in between could
    // lose to.
    if (struct stat there{}; ::lstat(output.c_str(), &there) == 0) {
        throw appeared();
    }
    if (::renameat(dir, from, AT_FDCWD, output.c_str()) != 0) {
        throw failed(errno);
    }
    name_.clear();
}

} // namespace quorvin::fit
