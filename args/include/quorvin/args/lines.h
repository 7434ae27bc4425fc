// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// Lines out of a byte stream, for the programs that read a batch or a child's output as it comes.
namespace quorvin::args {

// Splits a byte stream into lines however it arrives in chunks: "\n" or "\r\n" ends a line, and
// a last line without a line end still counts. Lines are never lost or merged; each goes to the
// sink without its line end.
class LineSplitter {
public:
    // Hands the sink every line this chunk completes.
    template <typename Sink>
    void Feed(std::string_view chunk, Sink&& sink) {
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            if (end == std::string_view::npos) {
                pending_.append(chunk);
                return;
            }
            if (pending_.empty()) {
                sink(WithoutReturn(chunk.substr(0, end)));
            } else {
                pending_.append(chunk.substr(0, end));
                sink(WithoutReturn(pending_));
                pending_.clear();
            }
            chunk.remove_prefix(end + 1);
        }
    }

    // Ends the stream: a last line without a line end goes to the sink too.
    template <typename Sink>
    void Finish(Sink&& sink) {
        if (!pending_.empty()) {
            sink(WithoutReturn(pending_));
            pending_.clear();
        }
    }

    // The line less the '\r' of a "\r\n" end.
    static std::string_view WithoutReturn(std::string_view line) {
        return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
    }

private:
    std::string pending_; // a line cut by a chunk boundary
};

// Every line of a whole text, as LineSplitter gives them, each a view into the text.
template <typename Sink>
void ForEachLine(std::string_view text, Sink&& sink) {
    const std::size_t last_end = text.rfind('\n');
    const std::size_t whole = last_end == std::string_view::npos ? 0 : last_end + 1;
    // Whole lines only, so that the splitter never holds one of its own.
    LineSplitter().Feed(text.substr(0, whole), sink);
    if (whole < text.size()) {
        sink(LineSplitter::WithoutReturn(text.substr(whole)));
    }
}

} // namespace quorvin::args
