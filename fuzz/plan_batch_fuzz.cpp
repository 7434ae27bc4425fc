// SPDX-License-Identifier: MIT
#include <quorvin/cli/app.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Any bytes at all through `quorvin-calc plan --batch --json`: one line of JSON out for each
// line in, an object with the plan's figures or an error, and nothing thrown.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Files with descriptors, as the batch reads and writes through them.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::fopen("/dev/null", "wb");
    if (!in || !out || !err || std::fwrite(data, 1, size, in) != size || std::fflush(in) != 0) {
        std::abort();
    }
    std::rewind(in);
    constexpr std::string_view kArgs[] = {"plan", "--batch", "--json"};
    quorvin::cli::Run(kArgs, in, out, err);
    std::fflush(out);
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    if (std::fread(text.data(), 1, text.size(), out) != text.size()) {
        std::abort();
    }
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newlines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
    const std::size_t lines = newlines + (input.empty() || input.back() == '\n' ? 0 : 1);
    const std::string_view output(text);
    if (static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) != lines) {
        std::abort();
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t end = output.find('\n', start);
        const nlohmann::json line =
            nlohmann::json::parse(output.substr(start, end - start), nullptr, false);
        if (!line.is_object() || (!line.contains("error") && !line.contains("video_bps"))) {
            std::abort();
        }
        start = end + 1;
    }
    return 0;
}
