// kelvo-redrive: the leaderboard service's worker that proves a posted run by driving it.
// Reads one touch timeline (Base64, data/touch_timeline.h) on standard input, drives it on
// the headless engine and prints one JSON line:
//   {"finished":true,"timeMs":34566,"time":34.566311,"samples":"<Base64 run stream up to the finish>"}
// or {"error":"..."} with exit status 1 when it cannot drive it at all (status 2: usage).
// One run per process: the engine's state belongs to the process.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "data/run_codec.h"
#include "data/touch_timeline.h"
#include "engine/core/log.h"
#include "engine/platform/data_files.h"
#include "tools/redrive/redrive.h"

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: kelvo-redrive < TIMELINE   (Base64 touch timeline on standard input)\n");
    return 2;
  }
  kelvo::SetLogLevel(kelvo::LogLevel::Error);
  auto fail = [](const std::string& why) {
    std::printf("%s\n", nlohmann::json{{"error", why}}.dump().c_str());
    return 1;
  };
  std::string text(std::istreambuf_iterator<char>(std::cin), {});
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  kelvo::TimelineResult timeline = kelvo::DecodeTouchTimeline(text);
  if (!timeline.timeline) return fail(std::string("timeline: ") + kelvo::TimelineErrorName(timeline.error));
  if (timeline.timeline->simulationVersion != kelvo::kSimulationVersion)
    return fail("simulation version " + std::to_string(timeline.timeline->simulationVersion) + " is not " +
                std::to_string(kelvo::kSimulationVersion));
  std::string error;
  if (!kelvo::DataFiles::MountDefault("", error)) return fail(error);
  // Saves go to a scratch folder: a check never touches a player's data.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvo-redrive-" + std::to_string(::getpid()));
  redrive::Result r = redrive::Drive(*timeline.timeline, dir.string());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!r.error.empty()) return fail(r.error);
  std::printf("%s\n", nlohmann::json{{"finished", r.finished}, {"timeMs", r.timeMs}, {"time", r.time},
                                     {"samples", kelvo::EncodeRunBase64(r.samples)}}
                          .dump()
                          .c_str());
  return 0;
}
