// Recorded runs as the game and the leaderboard service exchange them: the run stream
// (an MS-NRBF generic list of DataManager+CircuitRecordData) and its Base64 text.
//
// Stable interface shared by the game and the service. Decoding never throws and never
// crashes on hostile input: it returns the samples or a typed nrbf::Error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/nrbf.h"
#include "data/records.h"
#include "data/streams.h"

namespace kelvo {

using Run = std::vector<CircuitRecordData>;

// The exact bytes the game writes for `run`: element array capacity 0 for no samples,
// otherwise the smallest power of two >= 4 that holds them, trailing slots as null runs.
std::vector<uint8_t> WriteRunStream(const Run& run, const StreamNames& names = StreamNames::Defaults());
// The first `_size` samples of any conforming run stream.
nrbf::Result<Run> ReadRunStream(std::span<const uint8_t> bytes, const StreamNames& names = StreamNames::Defaults());

// Base64 (RFC 4648, padded) of the run stream, as carried in the service's "record" field.
std::string EncodeRunBase64(const Run& run, const StreamNames& names = StreamNames::Defaults());
nrbf::Result<Run> DecodeRunBase64(std::string_view text, const StreamNames& names = StreamNames::Defaults());

// Element array length the game's list has after `samples` additions.
int32_t RunCapacity(size_t samples);

namespace detail {
// The general path over the record graph. The functions above write and read the game's own
// layout directly and must agree with these byte for byte and sample for sample (tests); a
// stream in any other layout is read by ReadRunStreamGraph.
std::vector<uint8_t> WriteRunStreamRecords(const Run& run, const StreamNames& names = StreamNames::Defaults());
nrbf::Result<Run> ReadRunStreamGraph(std::span<const uint8_t> bytes, const StreamNames& names = StreamNames::Defaults());
}  // namespace detail

}  // namespace kelvo
