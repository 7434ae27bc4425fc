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
    const fs::path folder = output.parent_path();
    // Made with the mode any new file gets (0666 less the umask, applied by the kernel), so the
    // commit need not read the process's umask, which cannot be read without changing it.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int tries = 0; tries < 100; ++tries) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        const fs::path candidate = folder / ("." + output.filename().string() + "." + suffix);
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            path_ = candidate;
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throw FitError(Failure{.code = FailureCode::TempFailed,
                           .path = folder.empty() ? fs::path(".") : folder,
                           .detail = std::strerror(errno)});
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
