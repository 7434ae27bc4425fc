// SPDX-License-Identifier: MIT
#include "fields.h"
#include "wide.h"

#include <quorvin/plan/overhead.h>

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <string>
#include <utility>

namespace quorvin::plan {
namespace {

using detail::CheckedAdd;
using detail::CompareProducts;
using detail::MulDivCeil;

constexpr std::array<std::pair<std::string_view, Container>, 7> kContainers = {{
    {"mp4", Container::Mp4},
    {"mkv", Container::Mkv},
    {"webm", Container::Webm},
    {"avi", Container::Avi},
    {"ts", Container::Ts},
    {"m2ts", Container::M2ts},
    {"none", Container::None},
}};

// Both are MPEG-TS; M2TS puts a 4-byte timestamp before each 188-byte packet.
bool IsTs(Container container) {
  return container == Container::Ts || container == Container::M2ts;
}

struct CodecRow {
  std::string_view name;
  AudioCodec codec;
  std::uint32_t samplesPerFrame;
};

constexpr std::array<CodecRow, 7> kCodecs = {{
    {"aac", AudioCodec::Aac, 1024},
    {"opus", AudioCodec::Opus, 960},
    {"mp3", AudioCodec::Mp3, 1152},
    {"ac3", AudioCodec::Ac3, 1536},
    {"eac3", AudioCodec::Eac3, 1536},
    {"flac", AudioCodec::Flac, 4608},
    {"pcm", AudioCodec::Pcm, 1024},
}};

// a * b, throwing where it does not fit; the product of two 32-bit numbers
// needs no division.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  return (a | b) >> 32 == 0 ? a * b : detail::MulDivFloor(a, b, 1);
}

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// "VALUE[:CODEC[:RATE]]", the value read by the caller.
template <typename ReadValue>
AudioTrack ParseTrack(std::string_view text, std::string_view what,
                      ReadValue readValue) {
  const std::optional<ColonFields> split = SplitColons(text);
  if (!split) {
    throw InputError(Quoted(text) + " is not an audio track: give " +
                     std::string(what) + "[:CODEC[:RATE]]");
  }
  const auto &[fields, count] = *split;
  AudioTrack track;
  readValue(fields[0], track);
  if (count > 1) {
    track.codec = ParseAudioCodec(fields[1]);
  }
  if (count > 2) {
    const std::string_view rateText = fields[2];
    std::uint64_t rate = 0;
    bool digits = !rateText.empty() && rateText.size() <= 6;
    for (const char c : rateText) {
      digits = digits && c >= '0' && c <= '9';
      rate = digits ? rate * 10 + static_cast<std::uint64_t>(c - '0') : 0;
    }
    if (!digits || rate < kMinSampleRate || rate > kMaxSampleRate) {
      throw InputError(
          Quoted(rateText) +
          " is not a sample rate: give whole samples per second, " +
          std::to_string(kMinSampleRate) + " to " +
          std::to_string(kMaxSampleRate));
    }
    track.sampleRate = static_cast<std::uint32_t>(rate);
  }
  return track;
}

std::uint64_t SecondsTimes(const Rational &duration, std::uint64_t perSecond) {
  return MulDivCeil(static_cast<std::uint64_t>(duration.num), perSecond,
                    static_cast<std::uint64_t>(duration.den));
}

} // namespace

Container ParseContainer(std::string_view text) {
  for (const auto &[name, container] : kContainers) {
    if (name == text) {
      return container;
    }
  }
  throw InputError(Quoted(text) + " is not a container: give mp4, mkv, webm, "
                                  "avi, ts, m2ts or none (streams "
                                  "alone)");
}

std::string_view NameOf(Container container) {
  for (const auto &[name, known] : kContainers) {
    if (known == container) {
      return name;
    }
  }
  return "none";
}

std::vector<std::string_view> ContainerNames() {
  std::vector<std::string_view> names;
  for (const auto &[name, container] : kContainers) {
    names.push_back(name);
  }
  return names;
}

AudioCodec ParseAudioCodec(std::string_view text) {
  for (const CodecRow &row : kCodecs) {
    if (row.name == text) {
      return row.codec;
    }
  }
  throw InputError(
      Quoted(text) +
      " is not an audio codec: give aac, opus, mp3, ac3, eac3, flac or pcm");
}

std::string_view NameOf(AudioCodec codec) {
  for (const CodecRow &row : kCodecs) {
    if (row.codec == codec) {
      return row.name;
    }
  }
  return "aac";
}

std::vector<std::string_view> AudioCodecNames() {
  std::vector<std::string_view> names;
  for (const CodecRow &row : kCodecs) {
    names.push_back(row.name);
  }
  return names;
}

std::uint32_t SamplesPerFrame(AudioCodec codec) {
  for (const CodecRow &row : kCodecs) {
    if (row.codec == codec) {
      return row.samplesPerFrame;
    }
  }
  return 1024;
}

bool FixedFrameSize(AudioCodec codec) {
  return codec == AudioCodec::Ac3 || codec == AudioCodec::Eac3 ||
         codec == AudioCodec::Pcm;
}

AudioTrack ParseAudioTrack(std::string_view text) {
  return ParseTrack(text, "KBPS",
                    [](std::string_view value, AudioTrack &track) {
                      track.bps = ParseBitrate(value, 1000);
                    });
}

AudioTrack ParseAudioBytes(std::string_view text) {
  return ParseTrack(text, "BYTES",
                    [](std::string_view value, AudioTrack &track) {
                      track.bytes = ParseByteCount(value);
                    });
}

std::uint64_t AudioBytesOf(const AudioTrack &track, const Rational &duration) {
  if (track.bytes) {
    return *track.bytes;
  }
  return MulDivCeil(static_cast<std::uint64_t>(duration.num), track.bps,
                    static_cast<std::uint64_t>(duration.den) * 8);
}

std::uint64_t AudioFramesOf(const AudioTrack &track, const Rational &duration) {
  return MulDivCeil(static_cast<std::uint64_t>(duration.num), track.sampleRate,
                    static_cast<std::uint64_t>(duration.den) *
                        SamplesPerFrame(track.codec));
}

std::uint64_t VideoFramesOf(const Rational &frameRate,
                            const Rational &duration) {
  return MulDivCeil(static_cast<std::uint64_t>(duration.num),
                    static_cast<std::uint64_t>(frameRate.num),
                    static_cast<std::uint64_t>(duration.den) *
                        static_cast<std::uint64_t>(frameRate.den));
}

OverheadModel ModelOf(Container container) {
  // Fitted by tools/overhead.py to tools/overhead-calibration.tsv (ffmpeg 5.1's
  // muxers, stream copies of 10 s to 2 h at 23.976 to 60 fps with 0 to 4 audio
  // tracks, at 200 kbit/s (MPEG-TS 1 Mbit/s) and 6 Mbit/s of video). The MP4
  // table terms (chunk offsets, chunk runs, audio sample sizes) are the sizes
  // of the entries themselves. MPEG-TS counts its packets (TsAudioPackets and
  // OverheadBytes); its terms here are fitted to what that count leaves.
  switch (container) {
  case Container::Mp4:
    return {.fixedMilli = 333'363,
            .perTrackMilli = 532'348,
            .perSecondMilli = 733,
            .perVideoFrameMilli = 11'786,
            .perAudioFrameMilli = 0,
            .perChunkMilli = 4'000,
            .perChunkRunMilli = 12'000,
            .perListedAudioFrameMilli = 4'000};
  case Container::Mkv:
    return {.fixedMilli = 460'684,
            .perTrackMilli = 140'711,
            .perSecondMilli = 11'613,
            .perVideoFrameMilli = 6'934,
            .perAudioFrameMilli = 7'058};
  case Container::Webm:
    return {.fixedMilli = 262'227,
            .perTrackMilli = 178'467,
            .perSecondMilli = 12'432,
            .perVideoFrameMilli = 6'766,
            .perAudioFrameMilli = 7'035};
  case Container::Avi:
    return {.fixedMilli = 1'638'674,
            .perTrackMilli = 4'137'254,
            .perSecondMilli = 13'655,
            .perVideoFrameMilli = 48'209,
            .perAudioFrameMilli = 24'128};
  case Container::Ts:
    // What the packet count leaves (parameter sets before keyframes, frames
    // without a DTS), fitted before the stuffing was counted on the safe side;
    // the terms per frame then raised so that no row of
    // tools/overhead-matrix.tsv comes out more than 0.1 % small.
    return {.fixedMilli = -2'924'649,
            .perTrackMilli = 1'071'987,
            .perSecondMilli = -102'109,
            .perVideoFrameMilli = 2'000,
            .perAudioFrameMilli = 1'108};
  case Container::M2ts:
    return ModelOf(Container::Ts);
  case Container::None:
    break;
  }
  return {};
}

namespace {

constexpr std::uint64_t kChunkWindowPackets = 4'000;

// MPEG-TS as ffmpeg 5.1's muxer packs it with its defaults (measured on its
// files): 188-byte packets of 4 header bytes; one PES a video frame; audio
// frames gathered into PES of at most 2930 bytes; each PES starts a packet and
// its last packet is filled up with stuffing.
constexpr std::uint64_t kTsPacket = 188;
constexpr std::uint64_t kTsPayload = 184;
constexpr std::uint64_t kM2tsTimestamp = 4;
constexpr std::uint64_t kM2tsAlignedUnit =
    32; // packets: the file ends on a 6144-byte unit
constexpr std::uint64_t kTsAudioPesPayload = 2930;
constexpr std::uint64_t kTsAudioPesHeader =
    16; // a PES header with a PTS, a random-access flag
constexpr std::uint64_t kTsVideoFrame =
    6 + 19; // an access unit delimiter, a PES header with DTS
constexpr std::uint64_t kTsPcr = 8; // an adaptation field holding a PCR
// The stuffing expected in each video frame's last packet, its size being
// unknown: a little over half a payload, which ffmpeg's files show from 0.46 to
// 0.53 of a packet at frames of 1 KB to 60 KB; frames under two packets on
// average spill into a further packet more often, for 6 % of what they fall
// short of two (0.30 a frame at 100 B).
constexpr std::uint64_t kTsFrameStuffing = 100;
constexpr std::uint64_t kTsSmallFrameSpill = 6;
constexpr std::uint64_t kTsAdts = 7; // AAC frames are given their ADTS headers

// The muxer holds at most 120 ms of Opus in one PES: 5 frames of 20 ms on its
// files.
constexpr std::uint64_t kTsOpusFramesPerPes = 5;

// The header the muxer gives each audio frame: ADTS for AAC; Opus's control
// header (a prefix, its size in bytes of 255, trimming), 4 bytes a frame on
// ffmpeg's files; PCM's 3.
std::uint64_t TsFrameHeader(AudioCodec codec) {
  switch (codec) {
  case AudioCodec::Aac:
    return kTsAdts;
  case AudioCodec::Opus:
    return 4;
  case AudioCodec::Pcm:
    return 3;
  default:
    return 0;
  }
}

struct TsAudio {
  std::uint64_t packets = 0;
  std::uint64_t pes = 0;
  std::uint64_t framesPerPes = 0;
};

// One audio track's packets: frames of the track's average size gathered while
// they fit.
TsAudio TsAudioPackets(const AudioTrack &track, const Rational &duration) {
  const std::uint64_t frames = AudioFramesOf(track, duration);
  if (frames == 0) {
    return {};
  }
  const std::uint64_t bytes = CheckedAdd(AudioBytesOf(track, duration),
                                         TsFrameHeader(track.codec) * frames);
  const std::uint64_t fit = std::max<std::uint64_t>(
      1, detail::MulDivFloor(kTsAudioPesPayload, frames, bytes));
  const std::uint64_t perPes = track.codec == AudioCodec::Opus
                                   ? std::min(fit, kTsOpusFramesPerPes)
                                   : fit;
  const std::uint64_t pes = MulDivCeil(frames, 1, perPes);
  const auto packets = [&](std::uint64_t gathered) {
    return MulDivCeil(CheckedAdd(detail::MulDivCeil(gathered, bytes, frames),
                                 kTsAudioPesHeader),
                      1, kTsPayload);
  };
  // Opus frames vary in size, and its PES, cut by time, spill into one more
  // packet one time in five or so on ffmpeg's files (8.12 packets a PES where
  // the average size fills 7.95).
  const std::uint64_t spill =
      track.codec == AudioCodec::Opus ? MulDivCeil(pes, 1, 5) : 0;
  return {CheckedAdd(CheckedAdd(Times(pes - 1, packets(perPes)),
                                packets(frames - (pes - 1) * perPes)),
                     spill),
          pes, perPes};
}

// How often a table (or a PCR) due `1/perSecond` seconds after the last is
// sent: with the next video frame, so every ceil(rate/perSecond) frames; and
// once at the start.
std::uint64_t TsRepeats(const Rational &duration, const Rational &frameRate,
                        std::uint64_t perSecond) {
  const auto num = static_cast<std::uint64_t>(duration.num);
  const auto den = static_cast<std::uint64_t>(duration.den);
  if (frameRate.num <= 0) {
    return MulDivCeil(num, perSecond, den);
  }
  const auto rateNum = static_cast<std::uint64_t>(frameRate.num);
  const auto rateDen = static_cast<std::uint64_t>(frameRate.den);
  const std::uint64_t step = MulDivCeil(rateNum, 1, rateDen * perSecond);
  return MulDivCeil(num, rateNum, den * rateDen * step) + 1;
}

// The tables go out before any PES that finds them due, some of the audio's
// too: with N PES over the running time D, one is due 1/perSecond after the
// last and waits for the next PES, on average D/(2N) later, so they go out
// about D / (1/perSecond + D/(2N)) times, and never less often than the video's
// frames alone would send them.
std::uint64_t TsTableRepeats(const Rational &duration,
                             const Rational &frameRate, std::uint64_t perSecond,
                             std::uint64_t videoFrames,
                             std::uint64_t audioPes) {
  const std::uint64_t byVideo = TsRepeats(duration, frameRate, perSecond);
  if (audioPes == 0) {
    return byVideo;
  }
  const auto num = static_cast<std::uint64_t>(duration.num);
  const auto den = static_cast<std::uint64_t>(duration.den);
  try {
    const std::uint64_t twice = Times(CheckedAdd(videoFrames, audioPes), 2);
    const std::uint64_t byAll =
        MulDivCeil(Times(num, perSecond), twice,
                   CheckedAdd(Times(twice, den), Times(perSecond, num))) +
        1;
    return std::max(byVideo, byAll);
  } catch (const std::overflow_error &) {
    return byVideo; // beyond 64 bits the video's count stands
  }
}
constexpr std::uint64_t kLargeFile = std::uint64_t{1}
                                     << 32; // MP4 offsets take 8 bytes above
constexpr std::int64_t kAviEmptyChunkMilli =
    24'000; // its 8-byte header and 16-byte index entry

// One stream's packets as a clock: packet n starts at n * num / den seconds.
struct Clock {
  std::uint64_t num;
  std::uint64_t den;

  friend bool operator==(const Clock &, const Clock &) = default;
};

// Chunks and sample-to-chunk entries over the packets that start before
// `window` seconds.
void CountChunks(const std::vector<Clock> &clocks, const Rational &window,
                 MuxCounts &counts) {
  // On one tick of 1/lcm(den) seconds every packet starts at a whole tick;
  // where that does not fit 64 bits the times are compared as products.
  std::uint64_t ticksPerSecond = 1;
  bool ticks = true;
  for (const Clock &clock : clocks) {
    const std::uint64_t common = std::lcm(ticksPerSecond, clock.den);
    ticks = ticks && common < (std::uint64_t{1} << 40);
    ticksPerSecond = ticks ? common : 1;
  }
  struct State {
    std::uint64_t next = 0; // index of the next packet
    std::uint64_t step = 0; // ticks between packets
    std::uint64_t lastRun = 0;
  };
  std::vector<State> states(clocks.size());
  for (std::size_t s = 0; s < clocks.size(); ++s) {
    states[s].step =
        ticks ? clocks[s].num * (ticksPerSecond / clocks[s].den) : 0;
    ticks = ticks && states[s].step < (std::uint64_t{1} << 40);
  }
  const auto earlier = [&](std::size_t a, std::size_t b) {
    if (ticks) {
      return states[a].next * states[a].step < states[b].next * states[b].step;
    }
    return CompareProducts(states[a].next * clocks[a].num, clocks[b].den,
                           states[b].next * clocks[b].num, clocks[a].den) < 0;
  };
  // Packets that start before the window's end: n * num / den < window.
  std::vector<std::uint64_t> limits(clocks.size());
  for (std::size_t s = 0; s < clocks.size(); ++s) {
    limits[s] =
        MulDivCeil(static_cast<std::uint64_t>(window.num), clocks[s].den,
                   static_cast<std::uint64_t>(window.den) * clocks[s].num);
  }
  std::vector<bool> open(clocks.size(), true);
  std::size_t current = clocks.size();
  std::uint64_t run = 0;
  const auto closeRun = [&] {
    if (current < clocks.size() && run > 0) {
      ++counts.chunks;
      if (run != states[current].lastRun) {
        ++counts.chunkRuns;
        states[current].lastRun = run;
      }
    }
  };
  while (true) {
    // The earliest next packet; the lower stream first on a tie, as ffmpeg
    // interleaves.
    std::size_t pick = clocks.size();
    for (std::size_t s = 0; s < clocks.size(); ++s) {
      if (open[s] && (pick == clocks.size() || earlier(s, pick))) {
        pick = s;
      }
    }
    if (pick == clocks.size()) {
      break;
    }
    if (states[pick].next >= limits[pick]) {
      open[pick] = false;
      continue;
    }
    if (pick != current) {
      closeRun();
      current = pick;
      run = 0;
    }
    ++run;
    ++states[pick].next;
  }
  closeRun();
}

constexpr std::uint64_t kMostGaps = 8192;
constexpr std::uint64_t kGapWords = kMostGaps / 64 + 1;

struct Runs {
  std::uint64_t runs = 0;
  std::uint64_t changes =
      0; // runs whose length differs from the one before (the first does)
};

// The runs between the marks of `bits` (bit 0 and bit `end` set, none beyond),
// where no run is longer than `longest`: a mark whose run before and after are
// both d long is one where the next mark d on and the one d back have none
// between, which whole words show at once. Returns nothing where a run turns
// out longer.
std::optional<Runs>
RunsByWords(const std::array<std::uint64_t, kGapWords + 1> &bits,
            std::uint64_t end, std::uint64_t longest) {
  constexpr std::uint64_t kLongest = 16;
  if (longest > kLongest) {
    return std::nullopt;
  }
  std::array<std::uint64_t, kLongest + 1>
      before{}; // each length's marks in the word before
  std::uint64_t marks = 0;
  std::uint64_t same = 0;
  for (std::size_t word = 0; word <= end / 64; ++word) {
    const std::uint64_t here = bits[word];
    const std::uint64_t next = bits[word + 1];
    std::uint64_t empty =
        ~std::uint64_t{0};      // no mark from the bit's next up to d - 1 on
    std::uint64_t ended = 0;    // marks followed by another within `longest`
    std::uint64_t repeated = 0; // marks whose runs before and after are alike
    for (std::size_t d = 1; d <= longest; ++d) {
      const std::uint64_t on =
          (here >> d) | (next << (64 - d));         // the mark d on
      const std::uint64_t runs = here & on & empty; // the next mark is d on
      empty &= ~on;
      ended |= runs;
      repeated |= runs & ((runs << d) | (before[d] >> (64 - d)));
      before[d] = runs;
    }
    const std::uint64_t last =
        word == end / 64 ? std::uint64_t{1} << (end % 64) : 0;
    if ((ended | last) != here) {
      return std::nullopt;
    }
    marks += static_cast<std::uint64_t>(std::popcount(here));
    same += static_cast<std::uint64_t>(std::popcount(repeated));
  }
  return Runs{marks - 1, marks - 1 - same};
}

// The same, one mark at a time, for any length. A run's length is set against
// the last one's without a branch: they differ too often to guess.
Runs RunsByMarks(const std::array<std::uint64_t, kGapWords + 1> &bits,
                 std::uint64_t end) {
  Runs runs;
  std::uint64_t start = 0;
  std::uint64_t last = 0;
  for (std::size_t word = 0; word <= end / 64; ++word) {
    for (std::uint64_t left = bits[word]; left != 0; left &= left - 1) {
      const std::uint64_t mark =
          std::uint64_t{word} * 64 +
          static_cast<std::uint64_t>(std::countr_zero(left));
      if (mark == 0) {
        continue;
      }
      ++runs.runs;
      runs.changes += mark - start != last ? 1 : 0;
      last = mark - start;
      start = mark;
    }
  }
  return runs;
}

// The same counts as CountChunks without the replay. A stream's packets split
// into runs by the other streams' packets; every gap between two of its packets
// spans one packet interval, and so holds a packet of any stream whose interval
// is no longer (the gap being half-open on the side the tie order puts it). So
// every stream's runs are of one packet, except those of the one stream whose
// interval is strictly the shortest: its runs end where another stream's packet
// falls between two of its own, which a pass over those packets marks without
// searching for the earliest. Returns false, counting nothing, where the ticks
// do not fit.
bool CountChunksOnTicks(const std::vector<Clock> &clocks,
                        const Rational &window, MuxCounts &counts) {
  constexpr std::size_t kMost = 8;
  if (clocks.size() > kMost) {
    return false;
  }
  std::uint64_t ticksPerSecond = 1;
  for (const Clock &clock : clocks) {
    ticksPerSecond = std::lcm(ticksPerSecond, clock.den);
    if (ticksPerSecond >= (std::uint64_t{1} << 40)) {
      return false;
    }
  }
  const std::size_t streams = clocks.size();
  std::array<std::uint64_t, kMost> step{};
  std::array<std::uint64_t, kMost> limit{};
  std::size_t shortest =
      streams; // the stream of the strictly shortest interval, if one is
  bool tied = false;
  std::uint64_t packets = 0;
  std::uint64_t active = 0;
  for (std::size_t s = 0; s < streams; ++s) {
    step[s] = clocks[s].num * (ticksPerSecond / clocks[s].den);
    if (step[s] >= (std::uint64_t{1} << 40)) {
      return false;
    }
    // Packets that start before the window's end: n * num / den < window.
    limit[s] =
        MulDivCeil(static_cast<std::uint64_t>(window.num), clocks[s].den,
                   static_cast<std::uint64_t>(window.den) * clocks[s].num);
    if (limit[s] == 0) {
      continue;
    }
    packets += limit[s];
    ++active;
    if (shortest == streams || step[s] < step[shortest]) {
      shortest = s;
      tied = false;
    } else if (step[s] == step[shortest]) {
      tied = true;
    }
  }
  if (shortest == streams || tied) {
    counts.chunks += packets;
    counts.chunkRuns += active;
    return true;
  }
  const std::uint64_t own = limit[shortest];
  if (own > kMostGaps) {
    return false;
  }
  // Gap k lies between the shortest stream's packets k - 1 and k; a packet of
  // another stream at tick x falls in gap ceil(x / c) if it goes first on a
  // tie, else floor(x / c) + 1. One that falls before the gap `own` starts
  // before a packet of the window, so is in it too. Bit 0 and bit `own` stand
  // for the first run's start and the last one's end.
  std::array<std::uint64_t, kGapWords + 1> split{};
  const std::uint64_t c = step[shortest];
  std::uint64_t densest = UINT64_MAX;
  for (std::size_t t = 0; t < streams; ++t) {
    if (t == shortest || limit[t] == 0) {
      continue;
    }
    densest = std::min(densest, step[t]);
    const std::uint64_t whole = step[t] / c;
    const std::uint64_t part = step[t] % c;
    std::uint64_t gap = t < shortest ? 0 : 1;
    std::uint64_t rest = t < shortest ? c - 1 : 0;
    // The marks of one word are gathered in a register: a store a packet would
    // wait on the last.
    std::size_t word = 0;
    std::uint64_t marks = 0;
    while (gap < own) {
      if (gap / 64 != word) {
        split[word] |= marks;
        word = static_cast<std::size_t>(gap / 64);
        marks = 0;
      }
      marks |= std::uint64_t{1} << (gap % 64);
      gap += whole;
      rest += part;
      const bool carry = rest >= c;
      gap += carry ? 1 : 0;
      rest -= carry ? c : 0;
    }
    split[word] |= marks;
  }
  split[0] |= 1;
  split[static_cast<std::size_t>(own / 64)] |= std::uint64_t{1} << (own % 64);
  // Another stream's packets are at most ceil(its interval / c) gaps apart.
  const std::uint64_t longest =
      densest == UINT64_MAX ? own : MulDivCeil(densest, 1, c);
  const std::optional<Runs> byWords = RunsByWords(split, own, longest);
  const Runs runs = byWords ? *byWords : RunsByMarks(split, own);
  counts.chunks += packets - own + runs.runs;
  counts.chunkRuns += active - 1 + runs.changes;
  return true;
}
} // namespace

namespace {

MuxCounts Count(Container container, const MuxLayout &layout, bool replay) {
  MuxCounts counts;
  const bool video = layout.frameRate.num > 0;
  counts.tracks = (video ? 1 : 0) + layout.audio.size();
  counts.videoFrames =
      video ? VideoFramesOf(layout.frameRate, layout.duration) : 0;
  std::vector<Clock> clocks;
  if (video) {
    clocks.push_back({static_cast<std::uint64_t>(layout.frameRate.den),
                      static_cast<std::uint64_t>(layout.frameRate.num)});
  }
  // Whole packets per second of all streams, rounded up: only the window's
  // length hangs on it.
  std::uint64_t packetsPerSecond =
      video ? MulDivCeil(static_cast<std::uint64_t>(layout.frameRate.num), 1,
                         static_cast<std::uint64_t>(layout.frameRate.den))
            : 0;
  for (const AudioTrack &track : layout.audio) {
    const std::uint64_t frames = AudioFramesOf(track, layout.duration);
    counts.audioFrames = CheckedAdd(counts.audioFrames, frames);
    if (!FixedFrameSize(track.codec)) {
      counts.listedAudioFrames = CheckedAdd(counts.listedAudioFrames, frames);
    }
    clocks.push_back({SamplesPerFrame(track.codec), track.sampleRate});
    packetsPerSecond +=
        MulDivCeil(track.sampleRate, 1, SamplesPerFrame(track.codec));
  }
  if (container == Container::Avi) {
    // FLAC has no block size: the muxer counts its time in samples and fills
    // each sample that no packet starts on with an empty chunk.
    for (const AudioTrack &track : layout.audio) {
      if (track.codec == AudioCodec::Flac) {
        const std::uint64_t samples =
            SecondsTimes(layout.duration, track.sampleRate);
        const std::uint64_t frames = AudioFramesOf(track, layout.duration);
        counts.aviEmptyChunks = CheckedAdd(
            counts.aviEmptyChunks, samples > frames ? samples - frames : 0);
      }
    }
  }
  if (IsTs(container)) {
    std::uint64_t audioPes = 0;
    for (const AudioTrack &track : layout.audio) {
      counts.audioBytes =
          CheckedAdd(counts.audioBytes, AudioBytesOf(track, layout.duration));
      const TsAudio packets = TsAudioPackets(track, layout.duration);
      counts.tsAudioPackets =
          CheckedAdd(counts.tsAudioPackets, packets.packets);
      // A PES carries the time of its first frame: one that gathers for longer
      // than a video frame is written after a frame has sent the tables, so it
      // sends none.
      if (!video || CompareProducts(
                        packets.framesPerPes * SamplesPerFrame(track.codec),
                        static_cast<std::uint64_t>(layout.frameRate.num),
                        track.sampleRate,
                        static_cast<std::uint64_t>(layout.frameRate.den)) < 0) {
        audioPes = CheckedAdd(audioPes, packets.pes);
      }
    }
    // A PCR every so many whole frames as fit in 100 ms; PAT and PMT every 100
    // ms and the SDT every 500 ms.
    if (video) {
      const std::uint64_t pcrFrames = std::max<std::uint64_t>(
          1, static_cast<std::uint64_t>(layout.frameRate.num) /
                 (static_cast<std::uint64_t>(layout.frameRate.den) * 10));
      counts.tsPcrs = MulDivCeil(counts.videoFrames, 1, pcrFrames);
    }
    counts.tsTablePackets =
        2 * TsTableRepeats(layout.duration, layout.frameRate, 10,
                           counts.videoFrames, audioPes) +
        TsTableRepeats(layout.duration, layout.frameRate, 2, counts.videoFrames,
                       audioPes);
  }
  if (container != Container::Mp4 || clocks.empty()) {
    return counts;
  }
  // The window: the whole running time when it holds at most
  // kChunkWindowPackets packets and a minute, else as many whole milliseconds
  // as do.
  const std::uint64_t byPackets = kChunkWindowPackets * 1000 / packetsPerSecond;
  const std::uint64_t capMs =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(byPackets, 60'000));
  const bool whole =
      CompareProducts(static_cast<std::uint64_t>(layout.duration.num), 1000,
                      capMs,
                      static_cast<std::uint64_t>(layout.duration.den)) <= 0;
  const Rational window =
      whole ? layout.duration : Reduced(static_cast<std::int64_t>(capMs), 1000);
  // A search over running times asks for the same window again and again, and a
  // batch for a few frame rates and sets of codecs (the window of a running
  // time over a minute hangs on them alone): answers are kept per thread, in a
  // table indexed by a hash of the question, which changes no result.
  struct Memo {
    std::vector<Clock> clocks;
    Rational window;
    MuxCounts counts;
  };
  constexpr std::size_t kMemos = 1024;
  thread_local std::vector<Memo> memos(kMemos);
  std::uint64_t hash =
      static_cast<std::uint64_t>(window.num) * 0x9E37'79B9'7F4A'7C15u ^
      static_cast<std::uint64_t>(window.den);
  for (const Clock &clock : clocks) {
    hash = (hash ^ clock.num) * 0x100'0000'01B3u;
    hash = (hash ^ clock.den) * 0x100'0000'01B3u;
  }
  Memo &memo = memos[(hash ^ (hash >> 29)) % kMemos];
  if (memo.clocks != clocks || !(memo.window == window) || replay) {
    memo.clocks = clocks; // into the memo's own storage, which is kept
    memo.window = window;
    memo.counts = {};
    if (replay || !CountChunksOnTicks(clocks, window, memo.counts)) {
      CountChunks(clocks, window, memo.counts);
    }
  }
  const MuxCounts &windowCounts = memo.counts;
  // Scaled from the window to the running time, rounded up.
  const auto scale = [&](std::uint64_t count) {
    return whole ? count
                 : MulDivCeil(count * 1000,
                              static_cast<std::uint64_t>(layout.duration.num),
                              static_cast<std::uint64_t>(layout.duration.den) *
                                  capMs);
  };
  counts.chunks = scale(windowCounts.chunks);
  counts.chunkRuns = scale(windowCounts.chunkRuns);
  return counts;
}

} // namespace

MuxCounts CountMux(Container container, const MuxLayout &layout) {
  return Count(container, layout, false);
}

MuxCounts CountMuxByReplay(Container container, const MuxLayout &layout) {
  return Count(container, layout, true);
}

std::uint64_t OverheadBytes(Container container, const MuxLayout &layout,
                            std::uint64_t payloadBytes) {
  return OverheadBytes(container, CountMux(container, layout), layout.duration,
                       payloadBytes);
}

namespace {

// What is added and what is taken away, in millibytes, summed apart: a fitted
// term may be negative.
struct Sums {
  std::uint64_t added = 0;
  std::uint64_t taken = 0;
};

std::uint64_t Magnitude(std::int64_t milli) {
  return milli < 0 ? 0 - static_cast<std::uint64_t>(milli)
                   : static_cast<std::uint64_t>(milli);
}

// Every term but MPEG-TS's packets and the payload they carry.
Sums LinearSums(const OverheadModel &model, const MuxCounts &counts,
                const Rational &duration, std::uint64_t payloadBytes) {
  Sums sums;
  const auto term = [&](std::uint64_t milli, bool negative) {
    (negative ? sums.taken : sums.added) =
        CheckedAdd(negative ? sums.taken : sums.added, milli);
  };
  const auto times = [&](std::uint64_t count, std::int64_t milli) {
    term(Times(count, Magnitude(milli)), milli < 0);
  };
  term(Magnitude(model.fixedMilli), model.fixedMilli < 0);
  times(counts.tracks, model.perTrackMilli);
  term(SecondsTimes(duration, Magnitude(model.perSecondMilli)),
       model.perSecondMilli < 0);
  times(counts.videoFrames, model.perVideoFrameMilli);
  times(counts.audioFrames, model.perAudioFrameMilli);
  term(MulDivCeil(payloadBytes, Magnitude(model.payloadPerMilleMilli), 1000),
       model.payloadPerMilleMilli < 0);
  times(counts.chunks,
        model.perChunkMilli * (payloadBytes >= kLargeFile ? 2 : 1));
  times(counts.chunkRuns, model.perChunkRunMilli);
  times(counts.listedAudioFrames, model.perListedAudioFrameMilli);
  times(counts.aviEmptyChunks, kAviEmptyChunkMilli);
  return sums;
}

std::uint64_t TsPacketBytes(Container container) {
  return container == Container::M2ts ? kTsPacket + kM2tsTimestamp : kTsPacket;
}

// The bytes a video PES carries besides the frames: an access unit delimiter
// and a PES header a frame, and the PCRs' adaptation fields.
std::uint64_t TsVideoPesExtra(const MuxCounts &counts) {
  return CheckedAdd(Times(counts.videoFrames, kTsVideoFrame),
                    Times(counts.tsPcrs, kTsPcr));
}

// All of a file's packets. The video's frames (and any extra data) go in PES of
// their own, whose last packets are padded by half a payload on average, the
// sizes of the frames being unknown.
std::uint64_t TsPackets(const MuxCounts &counts, std::uint64_t payloadBytes) {
  const std::uint64_t video =
      payloadBytes > counts.audioBytes ? payloadBytes - counts.audioBytes : 0;
  const std::uint64_t pes = CheckedAdd(video, TsVideoPesExtra(counts));
  // Frames under two packets on average leave more: a share of them spills into
  // a second.
  const std::uint64_t twoPackets = Times(counts.videoFrames, 2 * kTsPayload);
  const std::uint64_t spill =
      pes < twoPackets ? (twoPackets - pes) * kTsSmallFrameSpill / 100 : 0;
  const std::uint64_t videoPackets = MulDivCeil(
      CheckedAdd(CheckedAdd(pes, Times(counts.videoFrames, kTsFrameStuffing)),
                 spill),
      1, kTsPayload);
  return CheckedAdd(CheckedAdd(videoPackets, counts.tsAudioPackets),
                    counts.tsTablePackets);
}

} // namespace

std::uint64_t OverheadBytes(Container container, const MuxCounts &counts,
                            const Rational &duration,
                            std::uint64_t payloadBytes) {
  Sums sums = LinearSums(ModelOf(container), counts, duration, payloadBytes);
  if (IsTs(container)) {
    std::uint64_t packets = TsPackets(counts, payloadBytes);
    if (container == Container::M2ts) {
      packets = MulDivCeil(packets, 1, kM2tsAlignedUnit) * kM2tsAlignedUnit;
    }
    sums.added =
        CheckedAdd(sums.added, Times(packets, TsPacketBytes(container) * 1000));
    sums.taken = CheckedAdd(sums.taken, Times(payloadBytes, 1000));
  }
  const std::uint64_t milli =
      sums.added > sums.taken ? sums.added - sums.taken : 0;
  return milli / 1000 + (milli % 1000 != 0 ? 1 : 0);
}

std::optional<std::uint64_t> LargestPayload(Container container,
                                            const MuxCounts &counts,
                                            const Rational &duration,
                                            std::uint64_t budget) {
  const OverheadModel model = ModelOf(container);
  if (model.payloadPerMilleMilli != 0) {
    return std::nullopt; // the overhead grows with every payload byte
  }
  try {
    const Sums sums = LinearSums(model, counts, duration, 0);
    if (!IsTs(container)) {
      // One overhead below 4 GiB of payload and one above, where MP4's offsets
      // double.
      const std::uint64_t small = OverheadBytes(container, counts, duration, 0);
      const std::uint64_t large =
          OverheadBytes(container, counts, duration, kLargeFile);
      if (budget >= large && budget - large >= kLargeFile) {
        return budget - large;
      }
      if (budget < small) {
        return std::nullopt;
      }
      return std::min(budget - small, kLargeFile - 1);
    }
    // file = max(payload, packet bytes x packets + ceil((added - taken) /
    // 1000)), where only the video's packets grow with the payload.
    constexpr auto kLimit = static_cast<std::uint64_t>(INT64_MAX);
    if (sums.added > kLimit || sums.taken > kLimit) {
      return std::nullopt;
    }
    const std::int64_t difference = static_cast<std::int64_t>(sums.added) -
                                    static_cast<std::int64_t>(sums.taken);
    const std::int64_t rest =
        difference >= 0 ? (difference + 999) / 1000 : -((-difference) / 1000);
    std::uint64_t space = budget;
    if (rest >= 0) {
      if (budget < static_cast<std::uint64_t>(rest)) {
        return std::nullopt;
      }
      space = budget - static_cast<std::uint64_t>(rest);
    } else {
      space = CheckedAdd(budget, Magnitude(rest));
    }
    std::uint64_t packets = space / TsPacketBytes(container);
    if (container == Container::M2ts) {
      packets = packets / kM2tsAlignedUnit * kM2tsAlignedUnit;
    }
    const std::uint64_t others =
        CheckedAdd(counts.tsAudioPackets, counts.tsTablePackets);
    if (packets < others) {
      return std::nullopt;
    }
    // ceil((pes + stuffing) / 184) <= video packets, for frames of two packets
    // or more; smaller ones are left to the caller's search.
    const std::uint64_t room = Times(packets - others, kTsPayload);
    const std::uint64_t stuffing = Times(counts.videoFrames, kTsFrameStuffing);
    const std::uint64_t extra = TsVideoPesExtra(counts);
    if (room < stuffing || room - stuffing < extra ||
        room - stuffing < Times(counts.videoFrames, 2 * kTsPayload)) {
      return std::nullopt;
    }
    const std::uint64_t video = room - stuffing - extra;
    return std::min(budget, CheckedAdd(video, counts.audioBytes));
  } catch (const std::overflow_error &) {
    return std::nullopt;
  }
}

} // namespace quorvin::plan
