// SPDX-License-Identifier: MIT
#include <quorvin/fit/error.h>
#include <quorvin/fit/files.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
        if (!force) {
            throw FitError(Failure{.code = FailureCode::OutputExists, .path = output});
        }
        if (!S_ISREG(out.st_mode)) {
            throw FitError(Failure{.code = FailureCode::OutputNotFile, .path = output});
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

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (fs::path(base && *base ? base : "/tmp") / "quorvin-fit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw FitError(Failure{.code = FailureCode::TempFailed,
                               .path = fs::path(pattern).parent_path(),
                               .detail = std::strerror(errno)});
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

TempBeside::TempBeside(const fs::path& output) {
    const int fd = CreateHidden(output, path_);
    if (fd < 0) {
        throw FitError(Failure{.code = FailureCode::TempFailed,
                               .path = FolderOf(output),
                               .detail = std::strerror(errno)});
    }
    ::close(fd);
}

TempBeside::TempBeside(TempBeside&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempBeside& TempBeside::operator=(TempBeside&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempBeside::~TempBeside() {
    Remove();
}

void TempBeside::Remove() noexcept {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

void TempBeside::CommitTo(const fs::path& output, bool force) {
    // Without --force the rename must not replace a file that appeared during the encode.
    const unsigned flags = force ? 0U : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, output.c_str(), flags) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw FitError(Failure{.code = FailureCode::OutputAppeared, .path = output});
        }
        throw FitError(Failure{
            .code = FailureCode::CommitFailed, .path = output, .detail = std::strerror(error)});
    }
    path_.clear();
}

} // namespace quorvin::fit
