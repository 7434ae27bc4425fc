// SPDX-License-Identifier: MIT
// MP4's chunk tables as ffmpeg 5.1's mov muxer interleaves its streams: chunks and
// sample-to-chunk entries, worked out from the streams' intervals, and the replay they are held to.
#include "mux.h"
#include "wide.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <optional>
#include <vector>

namespace quorvin::plan::detail {
namespace {

constexpr std::uint64_t kChunkWindowPackets = 4'000;

// One stream's packets as a clock: packet n starts at n * num / den seconds.
struct Clock {
    std::uint64_t num;
    std::uint64_t den;

    friend bool operator==(const Clock&, const Clock&) = default;
};

// Chunks and sample-to-chunk entries over the packets that start before `window` seconds.
void CountChunks(const std::vector<Clock>& clocks, const Rational& window, MuxCounts& counts) {
    // On one tick of 1/lcm(den) seconds every packet starts at a whole tick; where that does not
    // fit 64 bits the times are compared as products.
    std::uint64_t ticks_per_second = 1;
    bool ticks = true;
    for (const Clock& clock : clocks) {
        const std::uint64_t common = std::lcm(ticks_per_second, clock.den);
        ticks = ticks && common < (std::uint64_t{1} << 40);
        ticks_per_second = ticks ? common : 1;
    }
    struct State {
        std::uint64_t next = 0; // index of the next packet
        std::uint64_t step = 0; // ticks between packets
        std::uint64_t last_run = 0;
    };
    std::vector<State> states(clocks.size());
    for (std::size_t s = 0; s < clocks.size(); ++s) {
        states[s].step = ticks ? clocks[s].num * (ticks_per_second / clocks[s].den) : 0;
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
        limits[s] = MulDivCeil(static_cast<std::uint64_t>(window.num), clocks[s].den,
                               static_cast<std::uint64_t>(window.den) * clocks[s].num);
    }
    std::vector<bool> open(clocks.size(), true);
    std::size_t current = clocks.size();
    std::uint64_t run = 0;
    const auto close_run = [&] {
        if (current < clocks.size() && run > 0) {
            ++counts.chunks;
            if (run != states[current].last_run) {
                ++counts.chunk_runs;
                states[current].last_run = run;
            }
        }
    };
    while (true) {
        // The earliest next packet; the lower stream first on a tie, as ffmpeg interleaves.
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
            close_run();
            current = pick;
            run = 0;
        }
        ++run;
        ++states[pick].next;
    }
    close_run();
}

constexpr std::uint64_t kMostGaps = 8192;
constexpr std::uint64_t kGapWords = kMostGaps / 64 + 1;

struct Runs {
    std::uint64_t runs = 0;
    std::uint64_t changes = 0; // runs whose length differs from the one before (the first does)
};

// The runs between the marks of `bits` (bit 0 and bit `end` set, none beyond), where no run is
// longer than `longest`: a mark whose run before and after are both d long is one where the
// next mark d on and the one d back have none between, which whole words show at once.
// Returns nothing where a run turns out longer.
std::optional<Runs> RunsByWords(const std::array<std::uint64_t, kGapWords + 1>& bits,
                                std::uint64_t end, std::uint64_t longest) {
    constexpr std::uint64_t kLongest = 16;
    if (longest > kLongest) {
        return std::nullopt;
    }
    std::array<std::uint64_t, kLongest + 1> before{}; // each length's marks in the word before
    std::uint64_t marks = 0;
    std::uint64_t same = 0;
    for (std::size_t word = 0; word <= end / 64; ++word) {
        const std::uint64_t here = bits[word];
        const std::uint64_t next = bits[word + 1];
        std::uint64_t empty = ~std::uint64_t{0}; // no mark from the bit's next up to d - 1 on
        std::uint64_t ended = 0;                 // marks followed by another within `longest`
        std::uint64_t repeated = 0;              // marks whose runs before and after are alike
        for (std::size_t d = 1; d <= longest; ++d) {
            const std::uint64_t on = (here >> d) | (next << (64 - d)); // the mark d on
            const std::uint64_t runs = here & on & empty;              // the next mark is d on
            empty &= ~on;
            ended |= runs;
            repeated |= runs & ((runs << d) | (before[d] >> (64 - d)));
            before[d] = runs;
        }
        const std::uint64_t last = word == end / 64 ? std::uint64_t{1} << (end % 64) : 0;
        if ((ended | last) != here) {
            return std::nullopt;
        }
        marks += static_cast<std::uint64_t>(std::popcount(here));
        same += static_cast<std::uint64_t>(std::popcount(repeated));
    }
    return Runs{marks - 1, marks - 1 - same};
}

// The same, one mark at a time, for any length. A run's length is set against the last one's
// without a branch: they differ too often to guess.
Runs RunsByMarks(const std::array<std::uint64_t, kGapWords + 1>& bits, std::uint64_t end) {
    Runs runs;
    std::uint64_t start = 0;
    std::uint64_t last = 0;
    for (std::size_t word = 0; word <= end / 64; ++word) {
        for (std::uint64_t left = bits[word]; left != 0; left &= left - 1) {
            const std::uint64_t mark =
                std::uint64_t{word} * 64 + static_cast<std::uint64_t>(std::countr_zero(left));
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

// The same counts as CountChunks without the replay. A stream's packets split into runs by
// the other streams' packets; every gap between two of its packets spans one packet interval,
// and so holds a packet of any stream whose interval is no longer (the gap being half-open on
// the side the tie order puts it). So every stream's runs are of one packet, except those of the
// one stream whose interval is strictly the shortest: its runs end where another stream's
// packet falls between two of its own, which a pass over those packets marks without searching
// for the earliest. Returns false, counting nothing, where the ticks do not fit.
bool CountChunksOnTicks(const std::vector<Clock>& clocks, const Rational& window,
                        MuxCounts& counts) {
    constexpr std::size_t kMost = 8;
    if (clocks.size() > kMost) {
        return false;
    }
    std::uint64_t ticks_per_second = 1;
    for (const Clock& clock : clocks) {
        ticks_per_second = std::lcm(ticks_per_second, clock.den);
        if (ticks_per_second >= (std::uint64_t{1} << 40)) {
            return false;
        }
    }
    const std::size_t streams = clocks.size();
    std::array<std::uint64_t, kMost> step{};
    std::array<std::uint64_t, kMost> limit{};
    std::size_t shortest = streams; // the stream of the strictly shortest interval, if one is
    bool tied = false;
    std::uint64_t packets = 0;
    std::uint64_t active = 0;
    for (std::size_t s = 0; s < streams; ++s) {
        step[s] = clocks[s].num * (ticks_per_second / clocks[s].den);
        if (step[s] >= (std::uint64_t{1} << 40)) {
            return false;
        }
        // Packets that start before the window's end: n * num / den < window.
        limit[s] = MulDivCeil(static_cast<std::uint64_t>(window.num), clocks[s].den,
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
        counts.chunk_runs += active;
        return true;
    }
    const std::uint64_t own = limit[shortest];
    if (own > kMostGaps) {
        return false;
    }
    // Gap k lies between the shortest stream's packets k - 1 and k; a packet of another stream
    // at tick x falls in gap ceil(x / c) if it goes first on a tie, else floor(x / c) + 1. One
    // that falls before the gap `own` starts before a packet of the window, so is in it too.
    // Bit 0 and bit `own` stand for the first run's start and the last one's end.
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
        // The marks of one word are gathered in a register: a store a packet would wait on the
        // last.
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
    const std::uint64_t longest = densest == UINT64_MAX ? own : MulDivCeil(densest, 1, c);
    const std::optional<Runs> by_words = RunsByWords(split, own, longest);
    const Runs runs = by_words ? *by_words : RunsByMarks(split, own);
    counts.chunks += packets - own + runs.runs;
    counts.chunk_runs += active - 1 + runs.changes;
    return true;
}
} // namespace

void CountMp4Chunks(const MuxLayout& layout, bool replay, MuxCounts& counts) {
    const bool video = layout.frame_rate.num > 0;
    std::vector<Clock> clocks;
    if (video) {
        clocks.push_back({static_cast<std::uint64_t>(layout.frame_rate.den),
                          static_cast<std::uint64_t>(layout.frame_rate.num)});
    }
    // Whole packets per second of all streams, rounded up: only the window's length hangs on it.
    std::uint64_t packets_per_second =
        video ? MulDivCeil(static_cast<std::uint64_t>(layout.frame_rate.num), 1,
                           static_cast<std::uint64_t>(layout.frame_rate.den))
              : 0;
    for (const AudioTrack& track : layout.audio) {
        clocks.push_back({SamplesPerFrame(track.codec), track.sample_rate});
        packets_per_second += MulDivCeil(track.sample_rate, 1, SamplesPerFrame(track.codec));
    }
    if (clocks.empty()) {
        return;
    }
    // The window: the whole running time when it holds at most kChunkWindowPackets packets and
    // a minute, else as many whole milliseconds as do.
    const std::uint64_t by_packets = kChunkWindowPackets * 1000 / packets_per_second;
    const std::uint64_t cap_ms =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(by_packets, 60'000));
    const bool whole =
        CompareProducts(static_cast<std::uint64_t>(layout.duration.num), 1000, cap_ms,
                        static_cast<std::uint64_t>(layout.duration.den)) <= 0;
    const Rational window =
        whole ? layout.duration : Reduced(static_cast<std::int64_t>(cap_ms), 1000);
    // A search over running times asks for the same window again and again, and a batch for a
    // few frame rates and sets of codecs (the window of a running time over a minute hangs on
    // them alone): answers are kept per thread, in a table indexed by a hash of the question,
    // which changes no result.
    struct Memo {
        std::vector<Clock> clocks;
        Rational window;
        MuxCounts counts;
    };
    constexpr std::size_t kMemos = 1024;
    thread_local std::vector<Memo> memos(kMemos);
    std::uint64_t hash = static_cast<std::uint64_t>(window.num) * 0x9E37'79B9'7F4A'7C15u ^
                         static_cast<std::uint64_t>(window.den);
    for (const Clock& clock : clocks) {
        hash = (hash ^ clock.num) * 0x100'0000'01B3u;
        hash = (hash ^ clock.den) * 0x100'0000'01B3u;
    }
    Memo& memo = memos[(hash ^ (hash >> 29)) % kMemos];
    if (memo.clocks != clocks || !(memo.window == window) || replay) {
        memo.clocks = clocks; // into the memo's own storage, which is kept
        memo.window = window;
        memo.counts = {};
        if (replay || !CountChunksOnTicks(clocks, window, memo.counts)) {
            CountChunks(clocks, window, memo.counts);
        }
    }
    const MuxCounts& window_counts = memo.counts;
    // Scaled from the window to the running time, rounded up.
    const auto scale = [&](std::uint64_t count) {
        return whole ? count
                     : MulDivCeil(count * 1000, static_cast<std::uint64_t>(layout.duration.num),
                                  static_cast<std::uint64_t>(layout.duration.den) * cap_ms);
    };
    counts.chunks = scale(window_counts.chunks);
    counts.chunk_runs = scale(window_counts.chunk_runs);
}

} // namespace quorvin::plan::detail
