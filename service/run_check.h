// Checks of a posted run ("record" field of postscore) before it is stored: Base64 of a
// run stream the game's reader accepts, finite samples in increasing time, long enough to
// cover the posted score, and within the size limit (the basic checks); then, given the
// circuit's geometry, the path checks of service/run_geometry.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/run_geometry.h"

namespace kelvo::service {

// `score_ms` is the posted race time; `path` the circuit's geometry, or null for the basic
// checks only. On success `stream` holds the decoded bytes.
RunProblem CheckRun(std::string_view base64_text, int64_t score_ms, size_t max_stream_bytes, std::string& stream,
                    const CircuitGeometry* path = nullptr);

// The "record" text of a getrecord reply for stored stream bytes.
std::string EncodeRunRecord(std::string_view stream);

}  // namespace kelvo::service
