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
    int audio = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream& stream = *input->streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video = video < 0 ? static_cast<int>(i) : video;
        } else if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++audio;
        }
    }
    if (video < 0) {
        Fault("it has no video stream");
    }
    if (audio != expected.audio_streams) {
        Fault("it has " + std::to_string(audio) + " audio streams, not " +
              std::to_string(expected.audio_streams));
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
