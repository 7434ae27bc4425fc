// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The POSIX file calls under the hive file, none of which may block on what it finds.
namespace quorvin::file {

// Temporary files are the target's name with this and more after it. Only a writer holding the
// hive's lock makes them, so one found under the lock was left by a writer killed mid-save.
inline constexpr std::string_view kSavingMark = ".saving-";

QString ToQString(const std::string& path);

struct Contents {
    enum class Status { Missing, Read, Failed };
    Status status = Status::Failed;
    std::string bytes;
};

// A regular file's bytes; anything else in its place (FIFO, device, folder) is Failed.
Contents ReadWhole(const std::string& path);
bool MayReadAndWrite(const std::string& path);
// The file a chain of links ends at, absolute; nothing for a loop.
std::optional<std::string> ResolveLinks(const std::string& path);
// The absolute folder the path is in.
std::string Folder(const std::string& path);
// Creates the missing folders of the path, for their user only, each on disk before use.
bool EnsureFolder(const std::string& folder);
bool SyncFolder(const std::string& folder);
struct Owner {
    uid_t uid;
    gid_t gid;
};
// Whom a replacement of the path must belong to: the file's own owner and group, or for a new
// file made by root, those of its folder; nothing where the new file may be the writer's own.
std::optional<Owner> OwnerToKeep(const std::string& path, const std::string& folder);

// Writes a temporary file beside the target, with the owner given, syncs it and renames it over
// the target; on any failure (the owner among them) the temporary file is removed and the target
// is untouched. The folder's sync is the caller's.
bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode,
                 const std::optional<Owner>& owner);
// The same, with the bytes made by `write`, which hands them to the sink it is given.
using ByteSink = std::function<bool(std::string_view)>;
bool ReplaceFile(const std::string& path, const std::function<bool(const ByteSink&)>& write,
                 mode_t mode, const std::optional<Owner>& owner);
// Removes the temporary files of the path (and of its kept copies) that a killed writer left.
void RemoveLeftovers(const std::string& folder, const std::string& path);
// Keeps bytes that cannot be read as a hive beside the path, under a name that says why.
bool KeepDamaged(const std::string& path, const std::string& bytes);

} // namespace quorvin::file
