// SPDX-License-Identifier: MIT
#include <quorvin/cli/batch.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Feeds the input in two chunks cut where its first byte says, and checks that exactly one
// output line comes out for each input line, each of a known shape.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = std::min<std::size_t>(data[0] * input.size() / 255, input.size());

    quorvin::cli::BatchReader reader;
    std::string out;
    reader.Feed(input.substr(0, cut), out);
    reader.Feed(input.substr(cut), out);
    reader.Finish(out);

    const auto newlines = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n'));
    const std::uint64_t lines = newlines + (input.empty() || input.back() == '\n' ? 0 : 1);
    if (reader.Lines() != lines) {
        std::abort();
    }
    std::uint64_t errors = 0;
    std::size_t start = 0;
    for (std::uint64_t i = 0; i < lines; ++i) {
        const std::size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            std::abort();
        }
        const std::string_view line = std::string_view(out).substr(start, end - start);
        if (line.starts_with("error\t")) {
            ++errors;
        } else if (line != "-\t-" &&
                   !(line.ends_with(" kbps") && line.find(" bps\t") != line.npos)) {
            std::abort();
        }
        start = end + 1;
    }
    if (errors != reader.Errors()) {
        std::abort();
    }
    return 0;
}
