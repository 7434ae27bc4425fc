// SPDX-License-Identifier: MIT
#include "libav.h"

#include <quorvin/fit/error.h>
#include <quorvin/fit/probe.h>
#include <quorvin/fit/verify.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace quorvin::fit {
namespace {

using detail::AvError;
using detail::InputCloser;
using detail::PacketFreer;

[[noreturn]] void Fault(const std::string& why) {
    throw FitError(Failure{.code = FailureCode::NotVerified, .detail = why});
}

} // namespace

void VerifyWhole(const std::filesystem::path& path, const Expected& expected) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        Fault("it is gone");
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > expected.cap_bytes) {
        Fault(std::to_string(size) + " B is over the cap of " + std::to_string(expected.cap_bytes) +
              " B");
    }
    AVFormatContext* raw = nullptr;
    const std::string url = FileUrl(path);
    if (const int code = avformat_open_input(&raw, url.c_str(), nullptr, nullptr); code < 0) {
        Fault("it cannot be opened (" + AvError(code) + ")");
    }
    const std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    if (const int code = avformat_find_stream_info(input.get(), nullptr); code < 0) {
        Fault("its streams cannot be read (" + AvError(code) + ")");
    }
    int video = -1;
    std::vector<const AVStream*> others; // audio, subtitles and attachments, in order
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream& stream = *input->streams[i];
        const AVMediaType type = stream.codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            video = video < 0 ? static_cast<int>(i) : video;
        } else if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE ||
                   type == AVMEDIA_TYPE_ATTACHMENT) {
            others.push_back(&stream);
        }
    }
    if (video < 0) {
        Fault("it has no video stream");
    }
    const auto count = [](const auto& streams, StreamKind kind, auto kind_of) {
        return std::count_if(streams.begin(), streams.end(),
                             [&](const auto& s) { return kind_of(s) == kind; });
    };
    const auto planned_kind = [](const ExpectedStream& s) { return s.kind; };
    const auto written_kind = [](const AVStream* s) {
        switch (s->codecpar->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            return StreamKind::Audio;
        case AVMEDIA_TYPE_SUBTITLE:
            return StreamKind::Subtitle;
        default:
            return StreamKind::Attachment;
        }
    };
    for (const StreamKind kind :
         {StreamKind::Audio, StreamKind::Subtitle, StreamKind::Attachment}) {
        const auto want = count(expected.streams, kind, planned_kind);
        const auto got = count(others, kind, written_kind);
        if (want != got) {
            Fault("it has " + std::to_string(got) + " " + KindName(kind) + " streams, not " +
                  std::to_string(want));
        }
    }
    for (std::size_t i = 0; i < others.size(); ++i) {
        const ExpectedStream& want = expected.streams[i];
        const AVStream& got = *others[i];
        const char* codec = avcodec_get_name(got.codecpar->codec_id);
        const AVDictionaryEntry* language = av_dict_get(got.metadata, "language", nullptr, 0);
        const std::string what =
            std::string(KindName(want.kind)) + " stream " + std::to_string(got.index);
        if (written_kind(&got) != want.kind) {
            Fault(what + " is " + KindName(written_kind(&got)) + " where " + KindName(want.kind) +
                  " was planned");
        }
        if (!want.codec.empty() && want.codec != (codec ? codec : "")) {
            Fault(what + " is " + (codec ? codec : "unknown") + ", not " + want.codec);
        }
        if (!want.language.empty() && (!language || want.language != language->value)) {
            Fault(what + " lost its language " + want.language);
        }
    }
    if (expected.chapters >= 0 && static_cast<int>(input->nb_chapters) != expected.chapters) {
        Fault("it has " + std::to_string(input->nb_chapters) + " chapters, not " +
              std::to_string(expected.chapters));
    }

    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet) {
        throw FitError("out of memory reading " + path.string());
    }
    const AVRational base = input->streams[video]->time_base;
    std::int64_t frames = 0;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    int code = 0;
    while ((code = av_read_frame(input.get(), packet.get())) >= 0) {
        if (packet->stream_index == video) {
            ++frames;
            if (packet->pts != AV_NOPTS_VALUE) {
                first = std::min(first, packet->pts);
                end = std::max(end, packet->pts + std::max<std::int64_t>(packet->duration, 0));
            }
        }
        av_packet_unref(packet.get());
    }
    if (code != AVERROR_EOF) {
        Fault("reading it failed after " + std::to_string(frames) + " video frames (" +
              AvError(code) + ")");
    }
    if (expected.video_frames >= 0 && frames != expected.video_frames) {
        Fault("it holds " + std::to_string(frames) + " video frames of the " +
              std::to_string(expected.video_frames) + " encoded");
    }
    if (frames == 0) {
        Fault("it holds no video frames");
    }
    if (expected.fps_num > 0 && expected.fps_den > 0 && end > first) {
        const double frame_s = static_cast<double>(expected.fps_den) / expected.fps_num;
        const double want = static_cast<double>(frames) * frame_s;
        const double got = static_cast<double>(end - first) * av_q2d(base);
        // Within a frame, and a millisecond for the time bases' rounding.
        if (std::abs(got - want) > frame_s + 0.001) {
            char text[96];
            std::snprintf(text, sizeof text, "its video runs %.3f s where %.3f s were encoded", got,
                          want);
            Fault(text);
        }
    }
}

} // namespace quorvin::fit
