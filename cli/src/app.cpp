#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/convert.h>
#include <quorvin/calc/rules.h>
#include <quorvin/cli/app.h>
#include <quorvin/cli/batch.h>
#include <quorvin/version.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvin::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: quorvin-calc [--single-pass | --double-pass] [--audio KBPS]\n"
    "                    [--cd 650|700|1300|1400 | --size MB] [--kbps] --length MIN\n"
    "       quorvin-calc --batch < LINES\n"
    "\n"
    "Works out the video bitrate that makes an encode reach a target file size.\n"
    "Prints the computed figure (bit/s) and the suggested one (kbit/s), one a line,\n"
    "or \"-\" where the audio and the running time leave no room for video.\n"
    "\n"
    "  --length MIN     running time of the film, in minutes\n"
    "  --audio KBPS     audio bitrate in kbit/s (default 128)\n"
    "  --size MB        final size in MB of 1,048,576 bytes (default 700)\n"
    "  --cd SIZE        final size of a CD: 650, 700, 1300 or 1400 MB\n"
    "  --single-pass    the codec runs in single-pass mode\n"
    "  --double-pass    the codec runs in double-pass mode (the default)\n"
    "  --kbps           print only the suggested figure, as a bare number;\n"
    "                   exits with 1 when there is none\n"
    "  --batch          read LENGTH<TAB>AUDIO<TAB>SIZE<TAB>MODE lines from standard\n"
    "                   input (MODE: 4 single pass, 8 double pass) and write one\n"
    "                   line for each: COMPUTED<TAB>SUGGESTED, or error<TAB>MESSAGE;\n"
    "                   exits with 1 when any line erred\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Numbers are decimal, or hexadecimal after $, x or 0x (\"$5A\" is 90).\n"
    "Exit status: 0 done, 1 a batch line erred or --kbps found no rate,\n"
    "2 bad options or failed input/output.\n";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool help = false;
    bool version = false;
    bool batch = false;
    bool kbpsOnly = false;
    std::optional<std::int32_t> length;
    std::int32_t audio = 128;
    std::int32_t size = 700;
    std::int32_t mode = ModeDoublePass;
    std::vector<std::string_view> modeOptions;
    std::vector<std::string_view> sizeOptions;
};

std::int32_t Number(std::string_view option, std::string_view text) {
    const std::optional<std::int32_t> value = ParseInt(text);
    if (!value) {
        throw UsageError(std::string(option) + ": " + ConvertError(text).what());
    }
    return *value;
}

std::int32_t CdSize(std::string_view text) {
    const std::int32_t size = Number("--cd", text);
    const bool known = std::any_of(kCdPresets.begin(), kCdPresets.end(),
                                   [size](const CdPreset& p) { return p.sizeMB == size; });
    if (!known) {
        throw UsageError("--cd takes 650, 700, 1300 or 1400, not '" + std::string(text) + "'");
    }
    return size;
}

Options Parse(std::span<const std::string_view> args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> attached;
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
            attached = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto value = [&]() -> std::string_view {
            if (attached) {
                return *attached;
            }
            if (i + 1 >= args.size()) {
                throw UsageError("option " + std::string(arg) + " needs a value");
            }
            return args[++i];
        };
        auto flag = [&] {
            if (attached) {
                throw UsageError("option " + std::string(arg) + " takes no value");
            }
        };

        if (arg == "--help" || arg == "-h") {
            flag();
            o.help = true;
        } else if (arg == "--version") {
            flag();
            o.version = true;
        } else if (arg == "--batch") {
            flag();
            o.batch = true;
        } else if (arg == "--kbps") {
            flag();
            o.kbpsOnly = true;
        } else if (arg == "--single-pass" || arg == "--double-pass") {
            flag();
            o.mode = arg == "--single-pass" ? ModeSinglePass : ModeDoublePass;
            o.modeOptions.push_back(arg);
        } else if (arg == "--length") {
            o.length = Number(arg, value());
        } else if (arg == "--audio") {
            o.audio = Number(arg, value());
        } else if (arg == "--size") {
            o.size = Number(arg, value());
            o.sizeOptions.push_back(arg);
        } else if (arg == "--cd") {
            o.size = CdSize(value());
            o.sizeOptions.push_back(arg);
        } else if (arg.starts_with("-") && arg != "-") {
            throw UsageError("unknown option '" + std::string(arg) + "'");
        } else {
            throw UsageError("unexpected argument '" + std::string(arg) + "'");
        }
    }
    if (o.help || o.version) {
        return o;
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
    exclusive(o.modeOptions);
    exclusive(o.sizeOptions);
    if (o.batch) {
        if (o.length || o.kbpsOnly || !o.modeOptions.empty() || !o.sizeOptions.empty() ||
            o.audio != 128) {
            throw UsageError("--batch reads every input from standard input and takes no other "
                             "option");
        }
    } else if (!o.length) {
        throw UsageError("the running time is missing: give --length MIN");
    }
    return o;
}

bool Write(std::FILE* out, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

int RunBatch(std::FILE* in, std::FILE* out, std::FILE* err) {
    BatchReader reader;
    std::string output;
    std::vector<char> buffer(1 << 16);
    bool ioOk = true;
    while (ioOk) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0) {
            break;
        }
        reader.Feed({buffer.data(), got}, output);
        if (output.size() >= buffer.size()) {
            ioOk = Write(out, output);
            output.clear();
        }
    }
    const bool readOk = std::ferror(in) == 0;
    reader.Finish(output);
    ioOk = ioOk && Write(out, output) && std::fflush(out) == 0;
    if (!readOk || !ioOk) {
        std::fprintf(err, "quorvin-calc: %s failed\n",
                     readOk ? "writing the output" : "reading the input");
        return kExitUsage;
    }
    return reader.Errors() == 0 ? kExitOk : kExitDataError;
}

} // namespace

int Run(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err) {
    Options options;
    try {
        options = Parse(args);
    } catch (const UsageError& e) {
        std::fprintf(err, "quorvin-calc: %s\nTry 'quorvin-calc --help'.\n", e.what());
        return kExitUsage;
    }

    if (options.help) {
        return Write(out, kUsage) && std::fflush(out) == 0 ? kExitOk : kExitUsage;
    }
    if (options.version) {
        return Write(out, VersionNotice("quorvin-calc")) && std::fflush(out) == 0 ? kExitOk
                                                                                  : kExitUsage;
    }
    if (options.batch) {
        return RunBatch(in, out, err);
    }

    CalcInputs inputs;
    inputs.LengthMin = inputs.LastLengthMin = *options.length;
    inputs.AudioKbps = options.audio;
    inputs.SizeMB = inputs.LastSizeMB = options.size;
    inputs.PassMode = options.mode;

    int status = kExitOk;
    std::string text;
    if (options.kbpsOnly) {
        const VideoBitrate figures = ComputeVideoFigures(inputs);
        text = figures.hasRate ? TextOf(figures.kbps) + "\n" : "-\n";
        if (!figures.hasRate) {
            std::fprintf(err, "quorvin-calc: these inputs leave no bitrate for the video\n");
            status = kExitDataError;
        }
    } else {
        const BitrateTexts texts = ComputeVideoBitrate(inputs, " bps", " kbps");
        text = texts.computed + "\n" + texts.suggested + "\n";
    }
    if (!Write(out, text) || std::fflush(out) != 0) {
        std::fprintf(err, "quorvin-calc: writing the output failed\n");
        return kExitUsage;
    }
    return status;
}

} // namespace quorvin::cli
