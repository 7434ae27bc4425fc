// SPDX-License-Identifier: MIT
#include "output.h"
#include "plan_command.h"

#include <quorvin/args/arguments.h>
#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/convert.h>
#include <quorvin/calc/defaults.h>
#include <quorvin/calc/rules.h>
#include <quorvin/cli/app.h>
#include <quorvin/cli/batch.h>
#include <quorvin/plan/units.h>
#include <quorvin/version.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvin::cli {
namespace {

using args::ArgumentReader;
using args::RefuseArgument;
using args::UsageError;

// The sizes --cd takes, in the CD menu's order.
std::vector<std::string_view> CdSizes() {
    std::vector<std::string_view> sizes;
    for (const CdPreset& preset : kCdPresets) {
        sizes.push_back(preset.size_text);
    }
    return sizes;
}

// The defaults and the CD sizes come from their one home, so the text cannot drift from what the
// command does.
std::string Usage() {
    std::string cd_bar;
    for (const std::string_view size : CdSizes()) {
        cd_bar += (cd_bar.empty() ? "" : "|") + std::string(size);
    }
    const bool double_by_default = defaults::kPassMode == ModeDoublePass;
    return "Usage: quorvin-calc [--single-pass | --double-pass] [--audio KBPS]\n"
           "                    [--cd " +
           cd_bar +
           " | --size MB] [--kbps] --length MIN\n"
           "       quorvin-calc --batch < LINES\n"
           "       quorvin-calc plan --help\n"
           "\n"
           "Works out the video bitrate that makes an encode reach a target file "
           "size.\n"
           "Prints the computed figure (bit/s) and the suggested one (kbit/s), one a "
           "line,\n"
           "or \"-\" where the audio and the running time leave no room for video.\n"
           "\n"
           "  --length MIN     running time of the film, in minutes\n"
           "  --audio KBPS     audio bitrate in kbit/s (default " +
           TextOf(defaults::kAudioKbps) +
           ")\n"
           "  --size MB        final size in MB of 1,048,576 bytes (default " +
           TextOf(defaults::kSizeMB) +
           ")\n"
           "  --cd SIZE        final size of a CD: " +
           plan::ChoiceText(CdSizes()) +
           " MB\n"
           "  --single-pass    the codec runs in single-pass mode" +
           (double_by_default ? "" : " (the default)") +
           "\n"
           "  --double-pass    the codec runs in double-pass mode" +
           (double_by_default ? " (the default)" : "") +
           "\n"
           "  --kbps           print only the suggested figure, as a bare number;\n"
           "                   exits with 1 when there is none\n"
           "  --batch          read LENGTH<TAB>AUDIO<TAB>SIZE<TAB>MODE lines from standard\n"
           "                   input (MODE: 4 single pass, 8 double pass) and write one\n"
           "                   line for each: COMPUTED<TAB>SUGGESTED, or error<TAB>MESSAGE;\n"
           "                   exits with 1 when any line erred\n"
           "  --help           show this help and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "  plan             plan an encode in exact units, with container overhead,\n"
           "                   several audio tracks and JSON: quorvin-calc plan --help\n"
           "\n"
           "Numbers are decimal, or hexadecimal after $, x or 0x (\"$5A\" is 90).\n"
           "Exit status: 0 done, 1 a batch line erred or --kbps found no rate,\n"
           "2 bad options or failed input/output.\n";
}

// The options as given: an option not given stays empty, so the checks can tell a default
// from a value that happens to equal it.
struct Options {
    bool help = false;
    bool version = false;
    bool batch = false;
    bool kbps_only = false;
    std::optional<std::int32_t> length;
    std::optional<std::int32_t> audio;
    std::optional<std::int32_t> size;
    std::optional<std::int32_t> mode;
    std::vector<std::string_view> mode_options;
    std::vector<std::string_view> size_options;
};

std::int32_t Number(std::string_view option, std::string_view text) {
    const std::optional<std::int32_t> value = ParseInt(text);
    if (!value) {
        throw UsageError(std::string(option) + ": " + ConvertErrorMessage(text));
    }
    return *value;
}

std::int32_t CdSize(std::string_view text) {
    const std::int32_t size = Number("--cd", text);
    const bool known = std::any_of(kCdPresets.begin(), kCdPresets.end(),
                                   [size](const CdPreset& p) { return p.size_mb == size; });
    if (!known) {
        throw UsageError("--cd takes " + plan::ChoiceText(CdSizes()) + ", not '" +
                         std::string(text) + "'");
    }
    return size;
}

// Reading: each argument into its option, with its value converted.
Options ReadOptions(std::span<const std::string_view> args) {
    Options o;
    ArgumentReader reader(args);
    while (reader.Next()) {
        const std::string_view arg = reader.IsOption() ? reader.Name() : std::string_view{};
        if (reader.IsFlag("--help") || reader.IsFlag("-h")) {
            o.help = true;
        } else if (reader.IsFlag("--version")) {
            o.version = true;
        } else if (reader.IsFlag("--batch")) {
            o.batch = true;
        } else if (reader.IsFlag("--kbps")) {
            o.kbps_only = true;
        } else if (reader.IsFlag("--single-pass") || reader.IsFlag("--double-pass")) {
            o.mode = arg == "--single-pass" ? ModeSinglePass : ModeDoublePass;
            o.mode_options.push_back(arg);
        } else if (arg == "--length") {
            o.length = Number(arg, reader.Value());
        } else if (arg == "--audio") {
            o.audio = Number(arg, reader.Value());
        } else if (arg == "--size") {
            o.size = Number(arg, reader.Value());
            o.size_options.push_back(arg);
        } else if (arg == "--cd") {
            o.size = CdSize(reader.Value());
            o.size_options.push_back(arg);
        } else {
            RefuseArgument(reader);
        }
    }
    return o;
}

// Checking: the options together.
void CheckOptions(const Options& o) {
    if (o.help || o.version) {
        return;
    }
    // Saying the same thing twice is fine; contradicting oneself is not.
    auto exclusive = [](const std::vector<std::string_view>& given) {
        for (const std::string_view other : given) {
            if (other != given.front()) {
                throw UsageError("options " + std::string(given.front()) + " and " +
                                 std::string(other) + " exclude each other");
            }
        }
    };
    exclusive(o.mode_options);
    exclusive(o.size_options);
    if (o.batch) {
        if (o.length || o.kbps_only || o.mode || o.size || o.audio) {
            throw UsageError("--batch reads every input from standard input and takes no other "
                             "option");
        }
    } else if (!o.length) {
        throw UsageError("the running time is missing: give --length MIN");
    }
}

} // namespace

int Run(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err) {
    if (!args.empty() && args.front() == "plan") {
        return RunPlan(args.subspan(1), in, out, err);
    }
    Options options;
    try {
        options = ReadOptions(args);
        CheckOptions(options);
    } catch (const UsageError& e) {
        std::fprintf(err, "quorvin-calc: %s\nTry 'quorvin-calc --help'.\n", e.what());
        return kExitUsage;
    }

    if (options.help) {
        return WriteAll(out, Usage()) ? kExitOk : kExitUsage;
    }
    if (options.version) {
        return WriteAll(out, VersionNotice("quorvin-calc")) ? kExitOk : kExitUsage;
    }
    if (options.batch) {
        BatchReader reader;
        return StreamBatch(reader, in, out, err);
    }

    CalcInputs inputs;
    inputs.LengthMin = inputs.LastLengthMin = *options.length;
    inputs.AudioKbps = options.audio.value_or(defaults::kAudioKbps);
    inputs.SizeMB = inputs.LastSizeMB = options.size.value_or(defaults::kSizeMB);
    inputs.PassMode = options.mode.value_or(defaults::kPassMode);

    int status = kExitOk;
    std::string text;
    if (options.kbps_only) {
        const VideoBitrate figures = ComputeVideoFigures(inputs);
        text = figures.has_rate ? TextOf(figures.kbps) + "\n" : "-\n";
        if (!figures.has_rate) {
            std::fprintf(err, "quorvin-calc: these inputs leave no bitrate for the video\n");
            status = kExitDataError;
        }
    } else {
        const BitrateTexts texts = ComputeVideoBitrate(inputs, " bps", " kbps");
        text = texts.computed + "\n" + texts.suggested + "\n";
    }
    if (!WriteAll(out, text)) {
        std::fprintf(err, "quorvin-calc: writing the output failed\n");
        return kExitUsage;
    }
    return status;
}

} // namespace quorvin::cli
