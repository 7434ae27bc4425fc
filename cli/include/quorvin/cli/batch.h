// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/args/lines.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace quorvin::cli {

// Turns one batch line (its line end removed) into one output line, '\n' included:
// "COMPUTED<TAB>SUGGESTED" or "error<TAB>MESSAGE". Returns false for an error line.
bool AppendBatchLine(std::string_view line, std::string& out);

// Turns one line (its line end removed) into output; returns false for an error line.
using LineHandler = std::function<bool(std::string_view line, std::string& out)>;

// Answers a batch line by line however its bytes arrive (args::LineSplitter), and counts the
// lines and the errors.
class BatchReader {
public:
    // Classic lines (AppendBatchLine).
    BatchReader() : BatchReader(AppendBatchLine) {}
    explicit BatchReader(LineHandler handler) : handler_(std::move(handler)) {}

    // Appends the output of every line completed by this chunk.
    void Feed(std::string_view chunk, std::string& out);
    // Ends the input: a last line without a line end is processed.
    void Finish(std::string& out);

    std::uint64_t Lines() const { return lines_; }
    std::uint64_t Errors() const { return errors_; }

private:
    void Line(std::string_view line, std::string& out);

    LineHandler handler_;
    args::LineSplitter splitter_;
    std::uint64_t lines_ = 0;
    std::uint64_t errors_ = 0;
};

// Runs a batch over a stream: each line is answered as soon as it is complete, and the answer
// flushed, so the command works as a coprocess; a large input still goes through in blocks. Reads
// the stream's descriptor directly: nothing may have been read from it through stdio before.
// Returns the exit status: 0, 1 when a line erred, 2 when reading or writing failed (said on err).
int StreamBatch(BatchReader& reader, std::FILE* in, std::FILE* out, std::FILE* err);

} // namespace quorvin::cli
