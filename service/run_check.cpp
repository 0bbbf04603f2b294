#include "service/run_check.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "data/base64.h"
#include "data/run_codec.h"

namespace kelvo::service {

RunProblem CheckRun(std::string_view text, int64_t score_ms, size_t max_stream_bytes, std::string& stream,
                    const CircuitGeometry* path) {
  // Base64 never holds a space; a client that sent '+' unescaped in the form had it read as
  // one, so a space is taken back as '+'.
  if (text.size() / 4 * 3 > max_stream_bytes + 3) return RunProblem::TooLarge;
  std::string respaced;
  if (text.find(' ') != std::string_view::npos) {
    respaced.assign(text);
    std::replace(respaced.begin(), respaced.end(), ' ', '+');
    text = respaced;
  }
  std::optional<std::vector<uint8_t>> bytes = Base64Decode(text);
  if (!bytes || bytes->empty()) return RunProblem::NotBase64;
  if (bytes->size() > max_stream_bytes) return RunProblem::TooLarge;
  nrbf::Result<Run> run = ReadRunStream(*bytes);
  if (!run) return RunProblem::NotARun;
  double last_s = 0;
  bool first = true;
  for (const CircuitRecordData& s : *run) {
    for (float v : {s.time, s.positionX, s.positionY, s.positionZ, s.rotationX, s.rotationY, s.rotationZ, s.rotationW})
      if (!std::isfinite(v)) return RunProblem::NotFinite;
    if (!first && !(s.time > last_s)) return RunProblem::TimesNotIncreasing;
    last_s = s.time;
    first = false;
  }
  // The game records on for about two seconds past the finish, so its last sample lies
  // after the score; one millisecond of slack absorbs float rounding of the clock.
  if (run->empty() || last_s * 1000.0 + 1.0 < static_cast<double>(score_ms)) return RunProblem::TooShort;
  if (path) {
    if (RunProblem p = CheckRunPath(*run, score_ms, *path); p != RunProblem::None) return p;
  }
  stream.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return RunProblem::None;
}

std::string EncodeRunRecord(std::string_view stream) {
  return Base64Encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
}

}  // namespace kelvo::service
