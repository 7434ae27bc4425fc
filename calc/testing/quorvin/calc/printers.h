// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/extended.h>
#include <quorvin/calc/rules.h>
#include <quorvin/calc/wide.h>

#include <ios>
#include <ostream>
#include <string>

// How gtest shows the calculator's values in its messages: field by field, never as the bytes
// of the object (those of BitrateTexts are pointers that change from run to run). Every test file
// of a binary that compares these types includes this, so that the binary prints them one way.
// Lookup finds these through the types' own namespace.
namespace quorvin {

inline void PrintTo(const CalcInputs& in, std::ostream* os) {
    *os << "{LengthMin " << in.LengthMin << ", LastLengthMin " << in.LastLengthMin << ", AudioKbps "
        << in.AudioKbps << ", SizeMB " << in.SizeMB << ", LastSizeMB " << in.LastSizeMB
        << ", PassMode " << in.PassMode << "}";
}

inline void PrintTo(const BitrateTexts& texts, std::ostream* os) {
    *os << "{\"" << texts.computed << "\", \"" << texts.suggested << "\"}";
}

inline void PrintTo(const VideoBitrate& figures, std::ostream* os) {
    *os << "{hasRate " << std::boolalpha << figures.has_rate << std::noboolalpha << ", bps "
        << figures.bps << ", kbps " << figures.kbps << "}";
}

inline void PrintTo(const Extended& value, std::ostream* os) {
    *os << (value.IsNegative() ? "-" : "") << "0x" << std::hex << value.Significand() << std::dec
        << " * 2^" << value.Exponent();
}

inline std::string RowNameOf(NumberField field) {
    return field == NumberField::Length ? "Length" : "Size";
}

inline void PrintTo(NumberField field, std::ostream* os) {
    *os << RowNameOf(field);
}

namespace wide {

inline void PrintTo(const U128& value, std::ostream* os) {
    *os << "{hi 0x" << std::hex << value.hi << ", lo 0x" << value.lo << std::dec << "}";
}

inline void PrintTo(const QuotientRemainder& value, std::ostream* os) {
    *os << "{quotient " << value.quotient << ", remainder " << value.remainder << "}";
}

} // namespace wide
} // namespace quorvin
