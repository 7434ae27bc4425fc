// SPDX-License-Identifier: MIT
// Why: the accessor is the registry's rules over one file. A save of the seven values holds the
// writers' lock from the key's open to its close, so two saves never interleave, and reads the
// file once; each value is still made durable on its own before the next, so a failure partway
// leaves the earlier ones written. The file calls and the lock protocol are in their own units
// below it, so that this one reads as the registry's behaviour alone.
#include "atomic_file.h"
#include "hive_lock.h"

#include <quorvin/settings/file_registry.h>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvin {
namespace {

using namespace file;

std::string FullKey(std::string_view key) {
    return std::string(hive::kRootName) + "\\" + std::string(key);
}

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

} // namespace

struct FileRegistry::Session {
    Session(const std::string& hive, const UnsyncedFolderReport& report)
        : target(hive), folder(Folder(hive)), lock(hive), report_unsynced(report) {}

    // Takes the lock and reads the file; false when either cannot be done.
    bool Begin() {
        if (!EnsureFolder(folder) || !lock.Acquire()) {
            return false;
        }
        Contents current = ReadWhole(target);
        if (current.status == Contents::Status::Failed) {
            return false;
        }
        const bool is_new = current.status == Contents::Status::Missing;
        // Replacing by rename would get round a file's own read-only mode: honour it.
        if (!is_new && !MayReadAndWrite(target)) {
            return false;
        }
        struct stat info {};
        mode = !is_new && ::stat(target.c_str(), &info) == 0 ? info.st_mode & 07777 : 0600;
        owner = OwnerToKeep(target, folder);
        RemoveLeftovers(folder, target);
        const bool unicode = current.bytes.starts_with("\xFF\xFE");
        if (is_new) {
            text = hive::NewHive();
        } else if (unicode) {
            text = hive::ParseHive(current.bytes);
        } else {
            // An ANSI file's text is its bytes: held once, and still there to keep if damaged.
            text = hive::ParseOwnedHive(std::move(current.bytes));
        }
        if (text.damaged) {
            damaged_bytes = unicode ? std::move(current.bytes) : text.ansi_units;
        }
        return true;
    }

    // Applies one change and makes it durable; after a failure nothing more is written.
    template <typename Change>
    bool Commit(const Change& change) {
        if (failed) {
            return false;
        }
        if (damaged_bytes) {
            // Kept once, before the first write replaces what could not be read.
            if (!KeepDamaged(target, *damaged_bytes)) {
                failed = true;
                return false;
            }
            damaged_bytes.reset();
            text = hive::NewHive();
        } else if (text.lines.empty()) {
            text = hive::NewHive();
        }
        change(text);
        const auto write = [this](const ByteSink& sink) { return hive::WriteHive(text, sink); };
        if (!ReplaceFile(target, write, mode, owner)) {
            failed = true;
            return false;
        }
        // The value is in place and will be read back: a folder that could not be synced is
        // reported, not a failure.
        if (!SyncFolder(folder)) {
            const int error = errno;
            if (report_unsynced) {
                report_unsynced(UnsyncedFolder{folder, error});
            }
        }
        return true;
    }

    std::string target;
    std::string folder;
    HiveLock lock;
    const UnsyncedFolderReport& report_unsynced; // the registry's, which outlives the session
    mode_t mode = 0600;
    std::optional<Owner> owner;
    hive::HiveText text;
    std::optional<std::string> damaged_bytes; // a damaged file's bytes, until they are kept
    bool failed = false;
};

FileRegistry::FileRegistry(std::string hive_path, UnsyncedFolderReport report_unsynced)
    : path_(std::move(hive_path)), reportUnsynced_(std::move(report_unsynced)) {}

FileRegistry::~FileRegistry() = default;

std::string FileRegistry::DefaultHivePath() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative path would depend on the working folder; the standard says ignore it.
    if (IsAbsolute(config)) {
        base = config;
    } else if (IsAbsolute(home)) {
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
    Contents contents = ReadWhole(path_);
    return contents.status == Contents::Status::Read &&
           hive::HasKey(hive::ParseOwnedHive(std::move(contents.bytes)), FullKey(key));
}

bool FileRegistry::OpenKeyReadOnly(std::string_view key) {
    CloseKey();
    if (path_.empty()) {
        return false;
    }
    Contents contents = ReadWhole(path_);
    if (contents.status != Contents::Status::Read) {
        return false;
    }
    hive::HiveText text = hive::ParseOwnedHive(std::move(contents.bytes));
    if (!hive::HasKey(text, FullKey(key))) {
        return false;
    }
    snapshot_ = std::move(text);
    openKey_ = FullKey(key);
    return true;
}

bool FileRegistry::OpenKey(std::string_view key) {
    CloseKey();
    if (path_.empty()) {
        return false;
    }
    const std::optional<std::string> target = ResolveLinks(path_);
    if (!target) {
        return false;
    }
    auto session = std::make_unique<Session>(*target, reportUnsynced_);
    const std::string full = FullKey(key);
    if (!session->Begin() ||
        (!hive::HasKey(session->text, full) &&
         !session->Commit([&](hive::HiveText& text) { hive::AddKey(text, full); }))) {
        return false;
    }
    session_ = std::move(session);
    openKey_ = full;
    return true;
}

void FileRegistry::CloseKey() {
    snapshot_.reset();
    session_.reset();
    openKey_.clear();
}

std::optional<RegistryValue> FileRegistry::QueryValue(std::string_view name) {
    if (snapshot_) {
        return hive::FindValue(*snapshot_, openKey_, name);
    }
    if (session_) {
        return hive::FindValue(session_->text, openKey_, name);
    }
    return std::nullopt;
}

bool FileRegistry::SetValue(std::string_view name, const RegistryValue& value) {
    if (!session_) {
        return false;
    }
    return session_->Commit(
        [&](hive::HiveText& text) { hive::SetValue(text, openKey_, name, value); });
}

} // namespace quorvin
