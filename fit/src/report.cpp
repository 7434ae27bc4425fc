// SPDX-License-Identifier: MIT
#include <quorvin/fit/fit.h>
#include <quorvin/version.h>

#include <nlohmann/json.hpp>
#include <utility>

namespace quorvin::fit {
namespace {

double Share(std::uint64_t size, std::uint64_t cap) {
    return cap == 0 ? 0 : static_cast<double>(size) / static_cast<double>(cap);
}

nlohmann::json ProbeJson(const MediaInfo& info) {
    nlohmann::json streams = nlohmann::json::array();
    for (const StreamInfo& s : info.streams) {
        nlohmann::json stream = {
            {"index", s.index}, {"type", KindName(s.kind)}, {"codec", s.codec}};
        if (s.kind == StreamKind::Video) {
            stream["width"] = s.width;
            stream["height"] = s.height;
        } else if (s.kind == StreamKind::Audio) {
            stream["sample_rate"] = s.sample_rate;
            stream["channels"] = s.channels;
        }
        stream["bit_rate"] = s.bit_rate > 0 ? nlohmann::json(s.bit_rate) : nlohmann::json();
        for (const auto& [key, value] :
             {std::pair{"language", &s.language}, std::pair{"title", &s.title},
              std::pair{"disposition", &s.disposition}, std::pair{"filename", &s.filename},
              std::pair{"mimetype", &s.mimetype}}) {
            if (!value->empty()) {
                stream[key] = *value;
            }
        }
        if (s.kind == StreamKind::Subtitle) {
            stream["bitmap"] = s.bitmap;
            stream["packet_bytes"] = s.packet_bytes;
            stream["packets"] = s.packets;
        } else if (s.kind == StreamKind::Attachment) {
            stream["bytes"] = s.extra_bytes;
        }
        streams.push_back(stream);
    }
    nlohmann::json chapters = nlohmann::json::array();
    for (const ChapterInfo& c : info.chapters) {
        chapters.push_back({{"start_s", c.start_s}, {"end_s", c.end_s}, {"title", c.title}});
    }
    nlohmann::json tags = nlohmann::json::object();
    for (const Tag& tag : info.tags) {
        tags[tag.key] = tag.value;
    }
    return {
        {"format", info.format},
        {"file_bytes", info.file_bytes},
        {"duration_s", info.duration_s},
        {"frame_rate", info.fps_den > 0 ? nlohmann::json(std::to_string(info.fps_num) + "/" +
                                                         std::to_string(info.fps_den))
                                        : nlohmann::json()},
        {"frame_count",
         info.frame_count >= 0 ? nlohmann::json(info.frame_count) : nlohmann::json()},
        {"streams", streams},
        {"chapters", chapters},
        {"tags", tags},
    };
}

// Every option in force as the run took them; null where the encoder or the cap chooses.
nlohmann::json OptionsJson(const Options& o) {
    return {
        {"max", o.max_text},
        {"container", ContainerName(o.container)},
        {"video_codec", VideoCodecName(o.video)},
        {"audio_codec", AudioCodecName(o.audio)},
        {"audio_kbps", o.audio_kbps != 0 ? nlohmann::json(o.audio_kbps) : nlohmann::json()},
        {"margin_pct", o.margin_pct},
        {"tolerance_pct", o.tolerance_pct},
        {"attempts", o.attempts},
        {"scale", o.scale.mode == ScaleChoice::Auto   ? nlohmann::json("auto")
                  : o.scale.mode == ScaleChoice::Keep ? nlohmann::json("keep")
                                                      : nlohmann::json(o.scale.height)},
        {"fps", o.fps.mode == FpsChoice::Auto   ? nlohmann::json("auto")
                : o.fps.mode == FpsChoice::Keep ? nlohmann::json("keep")
                                                : nlohmann::json(o.fps.fps)},
        {"speed", o.speed.empty() ? nlohmann::json() : nlohmann::json(o.speed)},
        {"threads", o.threads != 0 ? nlohmann::json(o.threads) : nlohmann::json()},
        {"force", o.force},
        {"audio_tracks", o.audio_tracks.mode == AudioTrackChoice::All ? nlohmann::json("all")
                         : o.audio_tracks.mode == AudioTrackChoice::First
                             ? nlohmann::json("first")
                             : nlohmann::json(o.audio_tracks.numbers)},
        {"subtitles", o.subtitles},
        {"chapters", o.chapters},
        {"measure_quality", o.measure_quality},
    };
}

// Each input stream and what became of it; empty when the run did not get to plan.
nlohmann::json StreamsJson(const FitPlan& plan) {
    nlohmann::json streams = nlohmann::json::array();
    for (const StreamPlan& s : plan.streams) {
        nlohmann::json stream = {{"index", s.index},
                                 {"type", KindName(s.kind)},
                                 {"codec", s.codec},
                                 {"fate", StreamFateName(s.fate)},
                                 {"why", StreamWhyName(s.why)}};
        if (!s.encoder.empty()) {
            stream["encoder"] = s.encoder;
        }
        for (const auto& [key, value] :
             {std::pair{"language", &s.language}, std::pair{"title", &s.title},
              std::pair{"disposition", &s.disposition}, std::pair{"name", &s.name}}) {
            if (!value->empty()) {
                stream[key] = *value;
            }
        }
        if (s.kind == StreamKind::Audio) {
            stream["track"] = s.number;
        }
        if (s.why != StreamWhy::TheFilm) {
            stream["budget_bytes"] = s.bytes;
        }
        streams.push_back(stream);
    }
    return streams;
}

std::string RateOf(const Picture& p) {
    return p.fps_den > 0 ? std::to_string(p.fps_num) + "/" + std::to_string(p.fps_den) : "";
}

// The picture as encoded, the source's, and why; the audio's rate before it gave way.
nlohmann::json PictureJson(const FitPlan& plan) {
    return {
        {"width", plan.picture.width},
        {"height", plan.picture.height},
        {"frame_rate", RateOf(plan.picture)},
        {"source_width", plan.width},
        {"source_height", plan.height},
        {"source_frame_rate", RateOf({plan.width, plan.height, plan.fps_num, plan.fps_den})},
        {"why", PictureWhyName(plan.picture_why)},
        {"bits_per_pixel", plan.bpp},
        {"floor_bits_per_pixel", plan.floor_bpp},
        {"usual_audio_kbps", plan.usual_audio_kbps},
        {"sentence", PictureSentence(plan)},
    };
}

} // namespace

std::string ReportJson(const Options& options, const FitOutcome& outcome) {
    nlohmann::json attempts = nlohmann::json::array();
    for (const AttemptRecord& a : outcome.attempts) {
        nlohmann::json attempt = {{"bitrate_bps", a.bitrate_bps},
                                  {"size_bytes", a.size_bytes},
                                  {"width", a.picture.width},
                                  {"height", a.picture.height},
                                  {"fill", Share(a.size_bytes, outcome.cap_bytes)},
                                  {"seconds", a.seconds}};
        if (a.trim) {
            const AudioTrim& t = *a.trim;
            attempt["audio_trim"] = {{"audio_kbps", {{"from", t.from_kbps}, {"to", t.to_kbps}}},
                                     {"before_bytes", t.before_bytes},
                                     {"size_bytes", t.size_bytes},
                                     {"audio_bytes", t.audio_bytes},
                                     {"seconds", t.seconds},
                                     {"kept", t.kept}};
        }
        attempts.push_back(attempt);
    }
    nlohmann::json report = {
        {"input", options.input.string()},
        {"output", options.output.string()},
        {"fitted", outcome.chosen.has_value()},
        {"max", options.max_text},
        {"cap_bytes", outcome.cap_bytes},
        {"window_bytes", {outcome.window_low, outcome.window_high}},
        {"container", ContainerName(options.container)},
        {"video_codec", VideoCodecName(options.video)},
        {"video_encoder", EncoderOf(options.video)},
        {"audio_codec", AudioCodecName(options.audio)},
        {"audio_kbps", outcome.audio_kbps},
        {"audio_bytes", outcome.audio_bytes},
        {"overhead_bytes", outcome.overhead_bytes},
        {"extra_bytes",
         {{"subtitles", outcome.plan.subtitle_bytes},
          {"chapters", outcome.plan.chapter_bytes},
          {"attachments", outcome.plan.attachment_bytes},
          {"metadata", outcome.plan.metadata_bytes},
          {"total", outcome.plan.extra_bytes}}},
        {"chapters", outcome.plan.chapters},
        {"warnings", outcome.plan.warnings},
        {"planned_video_bytes", outcome.planned_video_bytes},
        {"first_bitrate_bps", outcome.first_bitrate_bps},
        {"audio_seconds", outcome.audio_seconds},
        {"pass1_seconds", outcome.pass1_seconds},
        {"attempts", attempts},
        {"probe", ProbeJson(outcome.probe)},
        {"quorvin_fit_version", kVersion},
        {"ffmpeg_version", outcome.ffmpeg_version},
        {"options", OptionsJson(options)},
        {"total_seconds", outcome.total_seconds},
        {"stopped", StopReasonName(outcome.stopped)},
        {"streams", StreamsJson(outcome.plan)},
        {"picture", PictureJson(outcome.plan)},
    };
    if (options.dry_run) {
        report["dry_run"] = true;
        // None when the plan failed.
        report["commands"] =
            outcome.failure ? nlohmann::json::array()
                            : nlohmann::json(PlannedCommands(options, outcome.plan, outcome.probe));
    }
    if (outcome.chosen) {
        const AttemptRecord& kept = outcome.attempts[*outcome.chosen];
        report["chosen_attempt"] = *outcome.chosen + 1;
        report["size_bytes"] = kept.size_bytes;
        report["fill"] = Share(kept.size_bytes, outcome.cap_bytes);
        if (options.measure_quality) {
            report["quality"] = outcome.ssim ? nlohmann::json{{"ssim", *outcome.ssim},
                                                              {"seconds", outcome.quality_seconds}}
                                             : nlohmann::json();
        }
    } else if (!options.dry_run || outcome.failure) {
        report["error"] = outcome.failure ? Describe(*outcome.failure) : "";
        if (outcome.failure) {
            report["error_code"] = FailureCodeName(outcome.failure->code);
        }
    }
    // A name that is not UTF-8 is written with replacement characters rather than refused.
    return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace quorvin::fit
