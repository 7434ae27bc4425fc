// SPDX-License-Identifier: MIT
// The page's way into the planner: the plan goes in as the options of `quorvin-calc plan`, and
// what that command prints comes back, so the page and the command line share every figure and
// every message.
#include "planner.h"

#include <quorvin/cli/app.h>
#include <quorvin/plan/overhead.h>
#include <quorvin/plan/plan.h>
#include <quorvin/plan/presets.h>
#include <quorvin/plan/units.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using namespace quorvin::plan;

constexpr std::string_view kPrefix = "quorvin-calc plan: ";

struct Printed {
    int status = 0;
    std::string out;
    std::string err;
};

// The text a memory stream holds, and the stream closed.
std::string Drain(std::FILE* stream, char*& buffer, std::size_t& size) {
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// `quorvin-calc plan` with these options, its output caught in memory. Its input is a stream
// opened for writing only, so a plan never waits for a line to read.
Printed RunPlan(const std::vector<std::string>& options) {
    std::vector<std::string_view> args{"plan"};
    args.insert(args.end(), options.begin(), options.end());
    char* in_buffer = nullptr;
    char* out_buffer = nullptr;
    char* err_buffer = nullptr;
    std::size_t in_size = 0;
    std::size_t out_size = 0;
    std::size_t err_size = 0;
    std::FILE* in = open_memstream(&in_buffer, &in_size);
    std::FILE* out = open_memstream(&out_buffer, &out_size);
    std::FILE* err = open_memstream(&err_buffer, &err_size);
    Printed printed;
    printed.status = quorvin::cli::Run(args, in, out, err);
    Drain(in, in_buffer, in_size);
    printed.out = Drain(out, out_buffer, out_size);
    printed.err = Drain(err, err_buffer, err_size);
    return printed;
}

// The first line of the command's message, without the program's name.
std::string MessageOf(const std::string& err) {
    std::string line = err.substr(0, err.find('\n'));
    if (line.starts_with(kPrefix)) {
        line.erase(0, kPrefix.size());
    }
    return line;
}

// One option a line: "--name=value" or "--flag".
std::vector<std::string> SplitLines(const char* text) {
    std::vector<std::string> lines;
    std::string_view rest = text == nullptr ? "" : text;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        lines.emplace_back(rest.substr(0, newline));
        if (newline == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(newline + 1);
    }
    return lines;
}

// What ffmpeg takes for the plan: the video's rate, each audio track's rate, and a track already
// encoded copied as it is.
std::string FfmpegArguments(const std::vector<std::string>& options, std::uint64_t video_bps) {
    std::string text = "-b:v " + std::to_string(video_bps);
    std::size_t track = 0;
    for (const std::string& option : options) {
        const std::size_t eq = option.find('=');
        const std::string_view name = std::string_view(option).substr(0, eq);
        const std::string_view value =
            eq == std::string::npos ? std::string_view{} : std::string_view(option).substr(eq + 1);
        if (name == "--audio-track") {
            text += " -b:a:" + std::to_string(track++) + " " +
                    std::to_string(ParseAudioTrack(value).bps);
        } else if (name == "--audio-bytes") {
            text += " -c:a:" + std::to_string(track++) + " copy";
        }
    }
    return text;
}

const char* Keep(std::string text) {
    static std::string kept;
    kept = std::move(text);
    return kept.c_str();
}

} // namespace

const char* quorvin_web_lists() {
    Json presets = Json::array();
    for (const MediaPreset& preset : kMediaPresets) {
        presets.push_back(
            {{"name", preset.name}, {"bytes", preset.bytes}, {"source", preset.source}});
    }
    const PlanRequest request;
    const AudioTrack track;
    Json json;
    json["containers"] = ContainerNames();
    json["codecs"] = AudioCodecNames();
    json["units"] = SizeUnitNames();
    json["presets"] = presets;
    json["default_container"] = NameOf(request.container);
    json["default_codec"] = NameOf(track.codec);
    json["default_fps"] = DecimalText(request.frame_rate);
    json["default_sample_rate"] = track.sample_rate;
    return Keep(json.dump());
}

const char* quorvin_web_plan(const char* options) {
    const std::vector<std::string> plain = SplitLines(options);
    const Printed printed = RunPlan(plain);
    Json json;
    json["status"] = printed.status;
    json["working"] = printed.out;
    json["message"] = MessageOf(printed.err);
    if (printed.status == quorvin::cli::kExitOk) {
        std::vector<std::string> with_json = plain;
        with_json.emplace_back("--json");
        const Json figures = Json::parse(RunPlan(with_json).out);
        json["figures"] = figures;
        if (figures.contains("video_bps")) {
            json["ffmpeg"] = FfmpegArguments(plain, figures["video_bps"].get<std::uint64_t>());
        }
    }
    return Keep(json.dump());
}

const char* quorvin_web_check(const char* option, const char* value) {
    // --help ends the command once every option is read, so only this option's reading counts.
    const Printed printed =
        RunPlan({std::string("--") + option + "=" + (value == nullptr ? "" : value), "--help"});
    return Keep(printed.status == quorvin::cli::kExitOk ? "" : MessageOf(printed.err));
}
