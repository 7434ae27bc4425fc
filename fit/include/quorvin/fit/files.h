// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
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

// A private folder (mode 0700, made with mkdtemp) named `prefix` and six characters in `parent`,
// removed with all it holds. It is held open and locked while the run lives, so that a later run
// can tell the leftovers of one that was killed (RemoveLeftovers) from a live one's.
class PrivateDir {
public:
    PrivateDir(const std::filesystem::path& parent, const std::string& prefix);
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    ~PrivateDir();
    // Its name; for a child's files, and for messages.
    const std::filesystem::path& Path() const { return path_; }
    // The descriptor it is held open by, to run a child in it.
    int Fd() const { return fd_; }
    // The entry `name` reached through the open folder, so that renaming the folder or planting
    // a link in its place changes nothing.
    std::filesystem::path Within(const std::string& name) const;

    // Removes the folders that runs killed before they could clean up left in `parent` (named
    // `prefix` and six characters, ours, unlocked); a live run's are never touched.
    static void RemoveLeftovers(const std::filesystem::path& parent, const std::string& prefix);

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The private folder in $TMPDIR (pass-1 statistics, the audio, logs).
class TempDir : public PrivateDir {
public:
    TempDir();
};

// The private folder beside OUTPUT (same file system, so the commit is a rename) that the
// encodes are written in; no other writer can put a name there.
class OutputDir : public PrivateDir {
public:
    explicit OutputDir(const std::filesystem::path& output);
};

// A file of the folder beside OUTPUT, removed unless it was committed.
class TempBeside {
public:
    TempBeside(const PrivateDir& dir, std::string name);
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;
    TempBeside(TempBeside&& other) noexcept;
    TempBeside& operator=(TempBeside&& other) noexcept;
    ~TempBeside();
    // For this process to read it, through the open folder.
    std::filesystem::path Path() const;
    // Its name within the folder, for a child that runs there.
    const std::string& Name() const { return name_; }
    // Moves the file to OUTPUT; without `force` an OUTPUT that appeared meanwhile is kept and
    // FitError thrown. Where the file system refuses a no-replace rename, a hard link then
    // unlink does the same; where it has no hard links either, a rename after checking.
    void CommitTo(const std::filesystem::path& output, bool force);

private:
    void Remove() noexcept;
    const PrivateDir* dir_;
    std::string name_;
};

} // namespace quorvin::fit
