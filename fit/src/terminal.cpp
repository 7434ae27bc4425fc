// SPDX-License-Identifier: MIT
#include <quorvin/fit/terminal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvin::fit {
namespace {

std::string Clock(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, std::round(seconds)));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

std::string LabelOf(const Stage& stage) {
    std::string label = PhaseName(stage.phase);
    if (stage.phase == Phase::Pass2) {
        label += " (attempt " + std::to_string(stage.attempt) + " of " +
                 std::to_string(stage.max_attempts) + ")";
    }
    return label;
}

// "50% 2.1x", then what is left of the stage and of the job.
std::string Figures(const ProgressReport& p, bool with_job) {
    char text[96];
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(std::lround(p.fraction * 100)));
    std::string figures = text;
    if (p.speed > 0) {
        std::snprintf(text, sizeof text, " %.2gx", p.speed);
        figures += text;
    }
    if (p.seconds_left >= 0 && p.fraction < 1) {
        figures += " left " + Clock(p.seconds_left);
    }
    if (with_job && p.job_seconds_left >= 0 && p.job_seconds_left > p.seconds_left + 0.5) {
        figures += ", all " + Clock(p.job_seconds_left);
    }
    return figures;
}

} // namespace

TerminalLook LookOf(int fd) {
    TerminalLook look;
    const char* term = std::getenv("TERM");
    look.bar = ::isatty(fd) == 1 && !(term && std::strcmp(term, "dumb") == 0);
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        look.width = size.ws_col;
    } else if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        look.width = value > 0 ? value : look.width;
    }
    return look;
}

std::string BarLine(const std::string& label, const ProgressReport& progress, int width) {
    const auto room = static_cast<std::size_t>(std::max(1, width - 1));
    constexpr std::size_t kLeastBar = 5;
    for (const bool with_job : {true, false}) {
        const std::string figures = Figures(progress, with_job);
        // "label [" + bar + "] " + figures
        const std::size_t fixed = label.size() + 4 + figures.size();
        if (fixed + kLeastBar <= room) {
            const std::size_t bar = std::min<std::size_t>(room - fixed, 60);
            const auto filled = static_cast<std::size_t>(
                std::lround(std::clamp(progress.fraction, 0.0, 1.0) * static_cast<double>(bar)));
            return label + " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "] " +
                   figures;
        }
    }
    // No room for a bar: the share done is what matters most.
    char share[16];
    std::snprintf(share, sizeof share, " %d%%",
                  static_cast<int>(std::lround(progress.fraction * 100)));
    std::string line = label + share;
    if (line.size() > room) {
        line = label.substr(0, label.find(' ', label.find(' ') + 1)) + share;
    }
    line.resize(std::min(line.size(), room));
    return line;
}

std::string PlanLine(const FitPlan& plan) {
    std::string video;
    std::string audio;
    std::string kept;
    std::string dropped;
    for (const StreamPlan& s : plan.streams) {
        const std::string what =
            std::string(KindName(s.kind)) + " #" + std::to_string(s.index) + " " + s.codec;
        if (s.why == StreamWhy::TheFilm) {
            video = what;
        } else if (s.kind == StreamKind::Audio && s.Written()) {
            audio += (audio.empty() ? "" : ", ") + what;
        } else if (s.Written()) {
            kept += (kept.empty() ? "" : ", ") + what +
                    (s.encoder.empty() ? "" : " -> " + s.encoder) + " (" + Grouped(s.bytes) + " B)";
        } else {
            dropped += (dropped.empty() ? "" : ", ") + what;
        }
    }
    if (plan.chapters > 0) {
        kept += (kept.empty() ? "" : ", ") + std::to_string(plan.chapters) + " chapters (" +
                Grouped(plan.chapter_bytes) + " B)";
    }
    char fps[32] = "";
    if (plan.fps_num > 0 && plan.fps_den > 0) {
        std::snprintf(fps, sizeof fps, " %.4g fps",
                      static_cast<double>(plan.fps_num) / plan.fps_den);
    }
    std::string line = "plan: " + video + " " + std::to_string(plan.width) + "x" +
                       std::to_string(plan.height) + fps + " -> " +
                       std::to_string(plan.video_bps / 1000) + " kbit/s";
    if (!audio.empty()) {
        line += "; " + audio + " -> " +
                (plan.audio == kCopyAudio ? std::string("copied")
                                          : std::string(AudioCodecName(plan.audio)) + " " +
                                                std::to_string(plan.audio_kbps) + " kbit/s") +
                " (" + Grouped(plan.audio_bytes) + " B)";
    }
    if (!kept.empty()) {
        line += "; " + kept;
    }
    if (!dropped.empty()) {
        line += "; dropped " + dropped;
    }
    line += "; aim " + Grouped(plan.window_low) + "-" + Grouped(plan.window_high) + " B";
    return line;
}

TerminalRenderer::TerminalRenderer(std::FILE* err, TerminalLook look, std::string name)
    : err_(err), look_(look), name_(name.empty() ? "" : name + ": ") {}

void TerminalRenderer::Line(const std::string& text) {
    std::fprintf(err_, "%s%s%s\n", barOpen_ ? "\r\033[K" : "", name_.c_str(), text.c_str());
    std::fflush(err_);
    barOpen_ = false;
}

void TerminalRenderer::Close() {
    if (barOpen_) {
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
        barOpen_ = false;
    }
}

void TerminalRenderer::OnStage(const Stage& stage) {
    label_ = LabelOf(stage);
    quarter_ = 0;
    // The encodes show a bar; a log gets each step's start.
    if (!look_.bar && (stage.phase == Phase::Audio || stage.phase == Phase::Pass1 ||
                       stage.phase == Phase::Pass2)) {
        Line(label_);
    }
}

void TerminalRenderer::OnPlan(const FitPlan& plan) {
    Line(PlanLine(plan));
    Line(PictureSentence(plan));
}

void TerminalRenderer::OnProgress(const ProgressReport& progress) {
    if (look_.bar) {
        const int width = look_.width - static_cast<int>(name_.size());
        std::fprintf(err_, "\r%s%s\033[K", name_.c_str(), BarLine(label_, progress, width).c_str());
        std::fflush(err_);
        barOpen_ = true;
        return;
    }
    // A line per quarter reached, so a long pass is not silent in a log.
    const int quarter = static_cast<int>(std::floor(progress.fraction * 4));
    if (quarter > quarter_ && quarter < 4) {
        quarter_ = quarter;
        Line(label_ + ": " + Figures(progress, true));
    }
}

void TerminalRenderer::OnAttempt(const AttemptRecord& a) {
    char fill[32];
    std::snprintf(fill, sizeof fill, "%.1f %%",
                  100.0 * static_cast<double>(a.size_bytes) /
                      static_cast<double>(std::max<std::uint64_t>(1, a.cap_bytes)));
    Line("attempt " + std::to_string(a.number) + " of " + std::to_string(a.max_attempts) + ": " +
         std::to_string(a.bitrate_bps / 1000) + " kbit/s -> " + Grouped(a.size_bytes) + " B (" +
         fill + " of the cap)");
}

void TerminalRenderer::OnLog(LogLevel level, std::string_view line) {
    Line(std::string(level == LogLevel::Warning ? "warning: " : "") + std::string(line));
}

} // namespace quorvin::fit
