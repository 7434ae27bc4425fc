// SPDX-License-Identifier: MIT
#include "output.h"

#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/convert.h>
#include <quorvin/cli/app.h>
#include <quorvin/cli/batch.h>

#include <array>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorvin::cli {
namespace {

constexpr std::size_t kFields = 4;

void AppendError(std::string& out, std::string_view message) {
    out += "error\t";
    out += message;
    out += '\n';
}

} // namespace

bool AppendBatchLine(std::string_view line, std::string& out) {
    std::array<std::string_view, kFields> fields;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        const std::string_view field = line.substr(start, tab - start);
        if (count < kFields) {
            fields[count] = field;
        }
        ++count;
        if (tab == std::string_view::npos) {
            break;
        }
        start = tab + 1;
    }
    if (count != kFields) {
        AppendError(out, "expected 4 tab-separated fields LENGTH AUDIO SIZE MODE, found " +
                             std::to_string(count));
        return false;
    }

    std::array<std::int32_t, kFields> values{};
    for (std::size_t i = 0; i < kFields; ++i) {
        const std::optional<std::int32_t> value = ParseInt(fields[i]);
        if (!value) {
            AppendError(out, ConvertErrorMessage(fields[i]));
            return false;
        }
        values[i] = *value;
    }
    CalcInputs inputs;
    inputs.LengthMin = inputs.LastLengthMin = values[0];
    inputs.AudioKbps = values[1];
    inputs.SizeMB = inputs.LastSizeMB = values[2];
    inputs.PassMode = values[3];
    const BitrateTexts texts = ComputeVideoBitrate(inputs, " bps", " kbps");
    out += texts.computed;
    out += '\t';
    out += texts.suggested;
    out += '\n';
    return true;
}

void BatchReader::Line(std::string_view line, std::string& out) {
    ++lines_;
    if (!handler_(line, out)) {
        ++errors_;
    }
}

void BatchReader::Feed(std::string_view chunk, std::string& out) {
    splitter_.Feed(chunk, [&](std::string_view line) { Line(line, out); });
}

void BatchReader::Finish(std::string& out) {
    splitter_.Finish([&](std::string_view line) { Line(line, out); });
}

namespace {

// What the input holds now, at most buffer.size() bytes, waiting only while it holds nothing:
// a line typed or written by a coprocess is read at once, a file in large blocks. -1 on error.
std::int64_t ReadSome(std::FILE* in, std::vector<char>& buffer) {
    while (true) {
#ifdef _WIN32
        const int got = ::_read(::_fileno(in), buffer.data(), static_cast<unsigned>(buffer.size()));
#else
        const ssize_t got = ::read(::fileno(in), buffer.data(), buffer.size());
#endif
        if (got >= 0 || errno != EINTR) {
            return static_cast<std::int64_t>(got);
        }
    }
}

} // namespace

int StreamBatch(BatchReader& reader, std::FILE* in, std::FILE* out, std::FILE* err) {
    std::vector<char> buffer(1 << 16);
    std::string output;
    bool read_ok = true;
    bool write_ok = true;
    while (write_ok) {
        const std::int64_t got = ReadSome(in, buffer);
        if (got <= 0) {
            read_ok = got == 0;
            break;
        }
        reader.Feed({buffer.data(), static_cast<std::size_t>(got)}, output);
        // Each block's answers go out before the next read, which may wait for the writer.
        if (!output.empty()) {
            write_ok = WriteAll(out, output);
            output.clear();
        }
    }
    if (write_ok) {
        reader.Finish(output);
        write_ok = WriteAll(out, output);
    }
    if (!read_ok || !write_ok) {
        std::fprintf(err, "quorvin-calc: %s failed\n",
                     read_ok ? "writing the output" : "reading the input");
        return kExitUsage;
    }
    return reader.Errors() == 0 ? kExitOk : kExitDataError;
}

} // namespace quorvin::cli
