#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/convert.h>
#include <quorvin/cli/batch.h>

#include <array>
#include <optional>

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
            AppendError(out, ConvertError(fields[i]).what());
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
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    ++lines_;
    if (!AppendBatchLine(line, out)) {
        ++errors_;
    }
}

void BatchReader::Feed(std::string_view chunk, std::string& out) {
    while (!chunk.empty()) {
        const std::size_t end = chunk.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(chunk);
            return;
        }
        if (pending_.empty()) {
            Line(chunk.substr(0, end), out);
        } else {
            pending_.append(chunk.substr(0, end));
            Line(pending_, out);
            pending_.clear();
        }
        chunk.remove_prefix(end + 1);
    }
}

void BatchReader::Finish(std::string& out) {
    if (!pending_.empty()) {
        Line(pending_, out);
        pending_.clear();
    }
}

} // namespace quorvin::cli
