// SPDX-License-Identifier: MIT
// What the overhead's parts share inside the library: the MPEG-TS count and MP4's chunk count,
// each in a file of its own, and the arithmetic they use.
#pragma once

#include "wide.h"

#include <quorvin/plan/overhead.h>

#include <cstdint>
#include <optional>

namespace quorvin::plan::detail {

// Both are MPEG-TS; M2TS puts a 4-byte timestamp before each 188-byte packet.
inline bool IsTs(Container container) {
    return container == Container::Ts || container == Container::M2ts;
}

// a * b, throwing where it does not fit; the product of two 32-bit numbers needs no division.
inline std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    return (a | b) >> 32 == 0 ? a * b : MulDivFloor(a, b, 1);
}

// MPEG-TS's counts for a layout whose video frames are counted: the audio's bytes and packets,
// the PCRs and the tables.
void CountTsPackets(const MuxLayout& layout, MuxCounts& counts);

// All of a file's MPEG-TS packets at so many payload bytes, M2TS's filled up to its unit.
std::uint64_t TsFilePackets(Container container, const MuxCounts& counts,
                            std::uint64_t payload_bytes);

// The bytes of one packet, M2TS's timestamp included.
std::uint64_t TsPacketBytes(Container container);

// The largest payload whose packets fit `space` bytes (at most `budget`), for frames of two
// packets or more; nothing where the caller must search.
std::optional<std::uint64_t> LargestTsPayload(Container container, const MuxCounts& counts,
                                              std::uint64_t space, std::uint64_t budget);

// MP4's chunks and sample-to-chunk entries; `replay` counts them by the interleave's replay.
void CountMp4Chunks(const MuxLayout& layout, bool replay, MuxCounts& counts);

} // namespace quorvin::plan::detail
