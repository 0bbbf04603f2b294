// kelvo-service-seed: benchmark boards (bench/service/seed.h) and inputs for run.sh.
//   --db URL --players N [--redis-out FILE [--redis-key KEY]]
//                                             seed a board; print its circuit id; optionally
//                                             write the same scores as redis ZADD commands
//   --record-out FILE                         write the form-encoded "record" of a 62 s run
//   --config FILE --at UNIX_S                 (with --players) seed the race period that the
//                                             settings file's calendar has open at UNIX_S
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/service/seed.h"
#include "data/run_codec.h"
#include "service/calendar.h"
#include "service/settings.h"

namespace {

// Encodes one command in the redis protocol: the argument count, then each argument after its
// length in bytes. {"DEL", "board"} gives *2, $3, DEL, $5, board, each ended by CRLF. The lengths
// make escaping unnecessary.
std::string Resp(const std::vector<std::string>& args) {
  std::string out = "*" + std::to_string(args.size()) + "\r\n";
  for (const std::string& a : args) out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string db, redis_out, record_out, redis_key = "board", config;
  long long players = 0, at = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--db") db = argv[i + 1];
    else if (a == "--players") players = std::stoll(argv[i + 1]);
    else if (a == "--redis-out") redis_out = argv[i + 1];
    else if (a == "--record-out") record_out = argv[i + 1];
    else if (a == "--redis-key") redis_key = argv[i + 1];
    else if (a == "--config") config = argv[i + 1];
    else if (a == "--at") at = std::stoll(argv[i + 1]);
  }
  try {
    if (!record_out.empty()) {
      kelvo::Run run;
      for (int i = 0; i * 0.05f <= 62.0f; ++i) {
        kelvo::CircuitRecordData s;
        s.time = i * 0.05f;
        s.positionX = 0.5f * i;
        s.positionZ = 1.5f * i;
        run.push_back(s);
      }
      std::ofstream(record_out) << kelvo::service::bench::FormEscape(kelvo::EncodeRunBase64(run));
      return 0;
    }
    if (db.empty() || players <= 0) {
      std::fprintf(stderr, "usage: kelvo-service-seed --db URL --players N [--redis-out FILE] | --record-out FILE\n");
      return 2;
    }
    kelvo::service::SystemClock clock;
    kelvo::service::ServiceSettings settings;
    if (!config.empty()) kelvo::service::LoadSettingsFile(config, settings);
    std::vector<int64_t> scores;
    int32_t circuit =
        kelvo::service::bench::SeedBoard(db, players, at > 0 ? at : clock.nowSeconds(), &scores, settings);
    if (!redis_out.empty()) {
      std::ofstream out(redis_out, std::ios::binary);
      out << Resp({"DEL", redis_key});
      // Members padded as redis-benchmark writes __rand_int__ (12 digits).
      for (size_t i = 0; i < scores.size(); ++i) {
        char member[32];
        std::snprintf(member, sizeof member, "p%012zu", i);
        out << Resp({"ZADD", redis_key, std::to_string(scores[i]), member});
      }
    }
    std::printf("%d\n", circuit);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-service-seed: %s\n", e.what());
    return 1;
  }
  return 0;
}
