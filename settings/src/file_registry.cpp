// Why: the accessor is the registry's rules over one file, so every write is a whole save of
// that file under the writers' lock; the file calls and the lock protocol are in their own
// units below it, so that this one reads as the registry's behaviour alone.
#include "atomic_file.h"
#include "hive_lock.h"

#include <quorvin/settings/file_registry.h>

#include <cstdlib>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvin {
namespace {

using namespace file;

std::string FullKey(std::string_view key) {
    return std::string(hive::kRootName) + "\\" + std::string(key);
}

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
    const Contents current = ReadWhole(*target);
    if (current.status == Contents::Status::Failed) {
        return false;
    }
    const bool isNew = current.status == Contents::Status::Missing;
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
    const Contents contents = ReadWhole(path_);
    return contents.status == Contents::Status::Read &&
           hive::HasKey(hive::ParseHive(contents.bytes), FullKey(key));
}

bool FileRegistry::OpenKeyReadOnly(std::string_view key) {
    CloseKey();
    if (path_.empty()) {
        return false;
    }
    const Contents contents = ReadWhole(path_);
    if (contents.status != Contents::Status::Read) {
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
    const Contents contents = path_.empty() ? Contents{} : ReadWhole(path_);
    const bool present = contents.status == Contents::Status::Read &&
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
    const Contents contents = ReadWhole(path_);
    if (contents.status != Contents::Status::Read) {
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
