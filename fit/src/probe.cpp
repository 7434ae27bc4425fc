// SPDX-License-Identifier: MIT
#include "libav.h"

#include <quorvin/fit/error.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/probe.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

extern "C" {
#include <libavutil/display.h>
}

namespace quorvin::fit {
namespace {

using detail::AvError;
using detail::Input;
using detail::PacketFreer;

struct KindRow {
    StreamKind kind;
    AVMediaType type;
    const char* name;
};

constexpr std::array<KindRow, 5> kKinds = {{
    {StreamKind::Video, AVMEDIA_TYPE_VIDEO, "video"},
    {StreamKind::Audio, AVMEDIA_TYPE_AUDIO, "audio"},
    {StreamKind::Subtitle, AVMEDIA_TYPE_SUBTITLE, "subtitle"},
    {StreamKind::Data, AVMEDIA_TYPE_DATA, "data"},
    {StreamKind::Attachment, AVMEDIA_TYPE_ATTACHMENT, "attachment"},
}};

StreamKind KindOf(AVMediaType type) {
    const auto row = std::find_if(kKinds.begin(), kKinds.end(),
                                  [type](const KindRow& known) { return known.type == type; });
    return row == kKinds.end() ? StreamKind::Other : row->kind;
}

std::string TagOf(const AVDictionary* tags, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// The flags that describe what a track is for, as -disposition spells them; the ones that say
// how a stream is stored (an attached picture, a thumbnail track) are left out.
std::string DispositionOf(int flags) {
    constexpr int kStorage = AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS |
                             AV_DISPOSITION_STILL_IMAGE | AV_DISPOSITION_DEPENDENT;
    std::string text;
    for (int bit = 1; bit > 0 && bit <= flags; bit <<= 1) {
        const char* name = (flags & bit & ~kStorage) ? av_disposition_to_string(bit) : nullptr;
        if (name) {
            text += (text.empty() ? "" : "+") + std::string(name);
        }
    }
    return text;
}

// Whether the file shows the stream turned by 90 or 270 degrees, as ffmpeg reads its display
// matrix: the angle rounded to a whole degree.
bool QuarterTurned(const AVStream& stream) {
    const std::uint8_t* matrix =
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) {
        return false;
    }
    const double degrees =
        std::round(av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix)));
    return std::isfinite(degrees) && std::fmod(std::abs(degrees), 180.0) == 90.0;
}

Input Open(const std::filesystem::path& path) {
    AVFormatContext* raw = nullptr;
    const std::string url = FileUrl(path);
    if (const int code = avformat_open_input(&raw, url.c_str(), nullptr, nullptr); code < 0) {
        throw FitError(
            Failure{.code = FailureCode::MediaUnreadable, .path = path, .detail = AvError(code)});
    }
    Input input(raw);
    if (const int code = avformat_find_stream_info(input.get(), nullptr); code < 0) {
        throw FitError(
            Failure{.code = FailureCode::MediaUnreadable, .path = path, .detail = AvError(code)});
    }
    return input;
}

MediaInfo Describe(const AVFormatContext& input, const std::filesystem::path& path) {
    MediaInfo info;
    info.format = input.iformat->name;
    std::error_code ignored;
    info.file_bytes = std::filesystem::file_size(path, ignored);
    if (info.file_bytes == static_cast<std::uintmax_t>(-1)) {
        info.file_bytes = 0;
    }
    if (input.duration != AV_NOPTS_VALUE && input.duration > 0) {
        info.duration_us = input.duration;
    }
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        const AVCodecParameters& par = *stream.codecpar;
        StreamInfo s;
        s.index = stream.index;
        s.kind = KindOf(par.codec_type);
        const char* name = avcodec_get_name(par.codec_id);
        s.codec = name ? name : "unknown";
        s.bit_rate = par.bit_rate;
        s.language = TagOf(stream.metadata, "language");
        s.title = TagOf(stream.metadata, "title");
        s.disposition = DispositionOf(stream.disposition);
        s.extra_bytes = par.extradata_size > 0 ? static_cast<std::uint64_t>(par.extradata_size) : 0;
        if (stream.start_time != AV_NOPTS_VALUE) {
            const std::int64_t origin = input.start_time != AV_NOPTS_VALUE ? input.start_time : 0;
            s.start_us = av_rescale_q(stream.start_time, stream.time_base, AV_TIME_BASE_Q) - origin;
        }
        if (s.kind == StreamKind::Video) {
            s.width = par.width;
            s.height = par.height;
            s.picture = (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
            const AVRational sar = stream.sample_aspect_ratio.num > 0 ? stream.sample_aspect_ratio
                                                                      : par.sample_aspect_ratio;
            if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
                s.sar_num = sar.num;
                s.sar_den = sar.den;
            }
            // ffmpeg turns a picture its file shows a quarter turn round before any filter of
            // ours: the encodes see it, and the viewer too, with its sides swapped.
            if (QuarterTurned(stream)) {
                std::swap(s.width, s.height);
                std::swap(s.sar_num, s.sar_den);
            }
            // Cover art is a picture, not the film.
            if (!video && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
                video = &stream;
            }
        } else if (s.kind == StreamKind::Audio) {
            s.sample_rate = par.sample_rate;
            s.channels = par.ch_layout.nb_channels;
        } else if (s.kind == StreamKind::Subtitle) {
            const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par.codec_id);
            s.bitmap = descriptor && (descriptor->props & AV_CODEC_PROP_BITMAP_SUB) != 0;
        } else if (s.kind == StreamKind::Attachment) {
            s.filename = TagOf(stream.metadata, "filename");
            s.mimetype = TagOf(stream.metadata, "mimetype");
        }
        if (info.duration_us <= 0 && stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
            info.duration_us = av_rescale_q(stream.duration, stream.time_base, AV_TIME_BASE_Q);
        }
        info.streams.push_back(s);
    }
    info.duration_s = static_cast<double>(info.duration_us) / AV_TIME_BASE;
    for (unsigned i = 0; i < input.nb_chapters; ++i) {
        const AVChapter& chapter = *input.chapters[i];
        info.chapters.push_back(
            {.start_s = static_cast<double>(chapter.start) * av_q2d(chapter.time_base),
             .end_s = static_cast<double>(chapter.end) * av_q2d(chapter.time_base),
             .title = TagOf(chapter.metadata, "title")});
    }
    for (const AVDictionaryEntry* tag = nullptr;
         (tag = av_dict_get(input.metadata, "", tag, AV_DICT_IGNORE_SUFFIX));) {
        info.tags.push_back({tag->key, tag->value ? tag->value : ""});
    }
    if (video) {
        info.video_index = video->index;
        const AVRational rate =
            video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            info.fps_num = rate.num;
            info.fps_den = rate.den;
        }
        if (video->nb_frames > 0) {
            info.frame_count = video->nb_frames;
        }
    }
    return info;
}

} // namespace

void QuietMediaLog() {
    av_log_set_level(AV_LOG_QUIET);
}

bool MediaInfo::HasVideo() const {
    return video_index >= 0;
}

int MediaInfo::AudioStreams() const {
    int count = 0;
    for (const StreamInfo& s : streams) {
        count += s.kind == StreamKind::Audio ? 1 : 0;
    }
    return count;
}

namespace {

// A packet's time as ffmpeg's -ss counts it, from the file's start; one with no time is
// counted in any cut.
PacketTime PacketTimeOf(const AVFormatContext& input, const AVPacket& packet) {
    PacketTime time{.bytes = static_cast<std::uint64_t>(packet.size)};
    const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts == AV_NOPTS_VALUE) {
        time.start_us = std::numeric_limits<std::int64_t>::min();
        time.end_us = std::numeric_limits<std::int64_t>::max();
        return time;
    }
    const AVRational base = input.streams[packet.stream_index]->time_base;
    const std::int64_t origin = input.start_time != AV_NOPTS_VALUE ? input.start_time : 0;
    time.start_us = av_rescale_q(ts, base, AV_TIME_BASE_Q) - origin;
    time.end_us = time.start_us +
                  (packet.duration > 0 ? av_rescale_q(packet.duration, base, AV_TIME_BASE_Q) : 0);
    return time;
}

// Where a packet ends on the file's own clock, as ffmpeg wrote it; 0 for one with no time.
std::int64_t EndOf(const AVFormatContext& input, const AVPacket& packet) {
    const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts == AV_NOPTS_VALUE) {
        return 0;
    }
    return av_rescale_q(ts + std::max<std::int64_t>(packet.duration, 0),
                        input.streams[packet.stream_index]->time_base, AV_TIME_BASE_Q);
}

// Counts the packets' bytes of every stream, or of the subtitles alone.
void Count(AVFormatContext& input, MediaInfo& info, const std::filesystem::path& path,
           bool subtitles_only) {
    if (subtitles_only) {
        for (unsigned i = 0; i < input.nb_streams; ++i) {
            if (input.streams[i]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
                input.streams[i]->discard = AVDISCARD_ALL;
            }
        }
    }
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet) {
        throw FitError("out of memory reading " + path.string());
    }
    int code = 0;
    while ((code = av_read_frame(&input, packet.get())) >= 0) {
        const auto index = static_cast<std::size_t>(packet->stream_index);
        // Packets read while probing come back whatever their stream's discard says.
        if (index < info.streams.size() &&
            (!subtitles_only || info.streams[index].kind == StreamKind::Subtitle)) {
            StreamInfo& s = info.streams[index];
            s.packet_bytes += static_cast<std::uint64_t>(packet->size);
            ++s.packets;
            if (s.kind == StreamKind::Subtitle) {
                s.packet_times.push_back(PacketTimeOf(input, *packet));
            }
            s.end_us = std::max(s.end_us, EndOf(input, *packet));
        }
        av_packet_unref(packet.get());
    }
    if (code != AVERROR_EOF) {
        throw FitError(
            Failure{.code = FailureCode::MediaUnreadable, .path = path, .detail = AvError(code)});
    }
}

} // namespace

MediaInfo Probe(const std::filesystem::path& path) {
    const Input input = Open(path);
    MediaInfo info = Describe(*input, path);
    const bool subtitles =
        std::any_of(info.streams.begin(), info.streams.end(),
                    [](const StreamInfo& s) { return s.kind == StreamKind::Subtitle; });
    if (subtitles) {
        Count(*input, info, path, true);
    }
    return info;
}

MediaInfo MeasurePackets(const std::filesystem::path& path) {
    const Input input = Open(path);
    MediaInfo info = Describe(*input, path);
    Count(*input, info, path, false);
    return info;
}

void CheckFittable(const MediaInfo& info, const std::filesystem::path& path) {
    if (!info.HasVideo()) {
        throw FitError(Failure{.code = FailureCode::NoVideo, .path = path});
    }
    if (info.duration_s <= 0) {
        throw FitError(Failure{.code = FailureCode::NoDuration, .path = path});
    }
}

const char* KindName(StreamKind kind) {
    const auto row = std::find_if(kKinds.begin(), kKinds.end(),
                                  [kind](const KindRow& known) { return known.kind == kind; });
    return row == kKinds.end() ? "other" : row->name;
}

std::string FileUrl(const std::filesystem::path& path) {
    return "file:" + std::filesystem::absolute(path).string();
}

} // namespace quorvin::fit
