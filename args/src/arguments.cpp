// SPDX-License-Identifier: MIT
#include <quorvin/args/arguments.h>

namespace quorvin::args {

bool ArgumentReader::Next() {
    attached_.reset();
    while (next_ < args_.size()) {
        const std::string_view arg = args_[next_++];
        if (!optionsEnded_ && arg == "--") {
            optionsEnded_ = true;
            continue;
        }
        option_ = !optionsEnded_ && arg.starts_with("-") && arg != "-";
        name_ = arg;
        if (const std::size_t eq = arg.find('=');
            option_ && arg.starts_with("--") && eq != std::string_view::npos) {
            attached_ = arg.substr(eq + 1);
            name_ = arg.substr(0, eq);
        }
        return true;
    }
    return false;
}

std::string_view ArgumentReader::Value() {
    if (attached_) {
        return *attached_;
    }
    if (next_ >= args_.size()) {
        throw UsageError("option " + std::string(name_) + " needs a value");
    }
    return args_[next_++];
}

bool ArgumentReader::IsFlag(std::string_view name) const {
    if (!option_ || name_ != name) {
        return false;
    }
    if (attached_) {
        throw UsageError("option " + std::string(name_) + " takes no value");
    }
    return true;
}

void RefuseArgument(const ArgumentReader& reader) {
    if (reader.IsOption()) {
        throw UsageError("unknown option '" + std::string(reader.Name()) + "'");
    }
    throw UsageError("unexpected argument '" + std::string(reader.Name()) + "'");
}

} // namespace quorvin::args
