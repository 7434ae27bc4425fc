#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvin::cli {

// Turns one batch line (its line end removed) into one output line, '\n' included:
// "COMPUTED<TAB>SUGGESTED" or "error<TAB>MESSAGE". Returns false for an error line.
bool AppendBatchLine(std::string_view line, std::string& out);

// Splits a byte stream into lines however it arrives in chunks: "\n" or "\r\n" ends a line, and
// a last line without a line end still counts. Lines are never lost or merged.
class BatchReader {
public:
    // Appends the output of every line completed by this chunk.
    void Feed(std::string_view chunk, std::string& out);
    // Ends the input: a last line without a line end is processed.
    void Finish(std::string& out);

    std::uint64_t Lines() const { return lines_; }
    std::uint64_t Errors() const { return errors_; }

private:
    void Line(std::string_view line, std::string& out);

    std::string pending_; // a line cut by a chunk boundary
    std::uint64_t lines_ = 0;
    std::uint64_t errors_ = 0;
};

} // namespace quorvin::cli
