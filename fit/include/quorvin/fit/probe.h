// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvin::fit {

enum class StreamKind { Video, Audio, Subtitle, Data, Attachment, Other };

// When a packet is shown, from INPUT's start as a cut counts it, and its size.
struct PacketTime {
    std::int64_t start_us = 0;
    std::int64_t end_us = 0;
    std::uint64_t bytes = 0;
};

struct StreamInfo {
    int index = 0;
    StreamKind kind = StreamKind::Other;
    std::string codec;    // ffmpeg's codec name, "unknown" when it has none
    int width = 0;        // video: as it is shown, so a quarter turn swaps the coded sides
    int height = 0;       // video
    bool picture = false; // video: a picture attached to the file, such as cover art
    int sar_num = 0;      // video: the pixels' shape, 0/0 when square or unknown
    int sar_den = 0;
    int sample_rate = 0;            // audio
    int channels = 0;               // audio
    std::int64_t bit_rate = 0;      // as the container states it; 0 when unknown
    std::uint64_t packet_bytes = 0; // subtitles: always; other streams: MeasurePackets only
    std::uint64_t packets = 0;      // counted with packet_bytes
    std::int64_t start_us = 0;      // where it begins, from the file's start as a cut counts it
    std::int64_t end_us = 0;        // where its last packet ends on the file's clock; as packets
    std::string language{};         // the stream's tags, "" when it has none
    std::string title{};
    std::string disposition{};     // as ffmpeg's -disposition takes it ("default+comment")
    bool bitmap = false;           // subtitle: pictures, not text
    std::string filename{};        // attachment
    std::string mimetype{};        // attachment
    std::uint64_t extra_bytes = 0; // the codec's private data; an attachment's whole file
    // Subtitles: each packet, so that a cut counts only its own.
    std::vector<PacketTime> packet_times{};
};

struct ChapterInfo {
    double start_s = 0;
    double end_s = 0;
    std::string title{};
};

struct Tag {
    std::string key;
    std::string value;
};

struct MediaInfo {
    std::string format; // demuxer name
    std::uint64_t file_bytes = 0;
    double duration_s = 0;
    std::int64_t duration_us = 0; // the same, exact as the container gives it
    int fps_num = 0;              // 0/0 when unknown
    int fps_den = 0;
    std::int64_t frame_count = -1; // -1 when the container does not say
    int video_index = -1;          // the film's video stream (not cover art), -1 when none
    std::vector<StreamInfo> streams;
    std::vector<ChapterInfo> chapters;
    std::vector<Tag> tags; // the file's own metadata

    bool HasVideo() const;
    int AudioStreams() const;
};

// Opens a media file with libavformat and reads what it says about itself, and the packets of
// its subtitle streams, to count their bytes. Throws FitError when the file cannot be opened or
// read as media.
MediaInfo Probe(const std::filesystem::path& path);

// As Probe, and reads every packet to count each stream's bytes (the real audio size of an
// encoded track, not its nominal rate).
MediaInfo MeasurePackets(const std::filesystem::path& path);

// Refuses an input that quorvin-fit cannot plan for: no video stream or no known duration.
void CheckFittable(const MediaInfo& info, const std::filesystem::path& path);

const char* KindName(StreamKind kind);

// The name to give ffmpeg and libavformat for a local file: with the file protocol spelled out,
// so that a name such as "concat:a|b" or "pipe:0" is read as the file it is.
std::string FileUrl(const std::filesystem::path& path);

} // namespace quorvin::fit
