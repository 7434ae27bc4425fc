// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/cancel.h>
#include <quorvin/fit/options.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {

// The name --name makes for one input: {stem} is its file name less the extension, {cap} the
// --max as given, {ext} the container's extension; {{ and }} are braces. Throws FitError (a
// usage error) for an unknown or unclosed placeholder, or for a name that is no plain file
// name in the folder (empty, ".", "..", hidden, or holding '/').
std::string NameFor(std::string_view pattern, const std::filesystem::path& input,
                    std::string_view cap, std::string_view ext);

// The files to encode: each INPUT as given, a folder as its video files (by extension, in
// name order, not its subfolders).
std::vector<std::filesystem::path> ExpandInputs(const std::vector<std::filesystem::path>& inputs);

// The encoder threads each of `jobs` files encoded at once gets on `cores`; 0 (the encoder's
// own choice) for one file.
int ThreadsPerJob(int jobs, unsigned cores);

// quorvin-fit with -o DIR/: every file, `options.jobs` at once; 0 only when every file is
// under its cap.
int RunMany(const Options& options, std::FILE* err, const CancelToken& cancel);

} // namespace quorvin::fit
