// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvin::args {

// Bad options: the command says why and points to --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Walks a command line the conventional way: "--name value" or "--name=value" for an option
// with a value, "--name" for a flag, and "--" ending the options so that every argument after
// it is an operand, even one that starts with "-".
class ArgumentReader {
public:
    explicit ArgumentReader(std::span<const std::string_view> args) : args_(args) {}

    // Moves to the next argument; false when there is none.
    bool Next();
    // The current argument is an option (not an operand, not after "--").
    bool IsOption() const { return option_; }
    // The option's name without an attached value, or the operand itself.
    std::string_view Name() const { return name_; }
    // The option's value, attached or the next argument; throws UsageError if there is none.
    std::string_view Value();
    // Whether the current option is the flag `name`; throws UsageError if it is, with a value
    // attached.
    bool IsFlag(std::string_view name) const;

private:
    std::span<const std::string_view> args_;
    std::size_t next_ = 0;
    bool optionsEnded_ = false;
    bool option_ = false;
    std::string_view name_;
    std::optional<std::string_view> attached_;
};

// The error for an argument that no option takes.
[[noreturn]] void RefuseArgument(const ArgumentReader& reader);

} // namespace quorvin::args
