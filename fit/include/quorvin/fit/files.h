// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvin::fit {

// Refuses, before any work: an input that is missing or no regular file; an OUTPUT that is the
// input (same path, or the same file through a symbolic or hard link); an existing OUTPUT
// without `force`; an OUTPUT whose folder is missing.
void CheckPaths(const std::filesystem::path& input, const std::filesystem::path& output,
                bool force);

// Refuses (exit 2), before any work, a report that would take the place of INPUT or OUTPUT (by
// the same name, or the same file through a link) or whose folder is missing or not writable.
void CheckReportPath(const std::filesystem::path& report, const std::filesystem::path& input,
                     const std::filesystem::path& output);

// Writes `text` at `path` whole or not at all: into a temporary beside it, renamed over it, so
// a link at `path` is replaced and never written through.
void WriteWhole(const std::filesystem::path& path, std::string_view text);

// A private temporary folder (pass-1 statistics, the audio, logs), removed with all it holds.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file beside OUTPUT (same folder, so the final rename is atomic), hidden by a leading dot,
// removed unless it was committed.
class TempBeside {
public:
    explicit TempBeside(const std::filesystem::path& output);
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;
    TempBeside(TempBeside&& other) noexcept;
    TempBeside& operator=(TempBeside&& other) noexcept;
    ~TempBeside();
    const std::filesystem::path& Path() const { return path_; }
    // Renames the file to OUTPUT; without `force` an OUTPUT that appeared meanwhile is kept and
    // FitError thrown.
    void CommitTo(const std::filesystem::path& output, bool force);

private:
    void Remove() noexcept;
    std::filesystem::path path_;
};

} // namespace quorvin::fit
