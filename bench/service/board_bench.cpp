// Board reads in process (no HTTP, no TLS) on SQLite boards of 10,000 and 1,000,000
// players (PostgreSQL with KELVO_BENCH_PG_URL): the storage part of what run.sh measures
// over HTTPS. The rank of a player
// should cost about the same on both boards.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "bench/service/seed.h"
#include "data/run_codec.h"
#include "engine/core/log.h"
#include "service/calendar.h"
#include "service/leaderboard.h"
#include "service/service.h"

namespace kelvo::service::bench {
namespace {

// Owns all that one benchmark board needs. The Leaderboard is built from the pool, settings and
// clock held here, so they must live at least as long as it does.
struct Board {
  ServiceSettings settings;
  std::string path;
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<ConnectionPool> pool;
  std::unique_ptr<Leaderboard> leaderboard;
  // Tears down in dependency order: first the leaderboard that uses the pool, then the pool that
  // has the database open, and last the files. An empty path means the board is on PostgreSQL,
  // whose database stays until the next run drops it.
  ~Board() {
    leaderboard.reset();
    pool.reset();
    if (!path.empty())
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  }
};

Board& BoardOf(int64_t players) {
  static std::map<int64_t, std::unique_ptr<Board>> boards;
  auto& b = boards[players];
  if (!b) {
    SetLogLevel(LogLevel::Warning);
    b = std::make_unique<Board>();
    // KELVO_BENCH_PG_URL (a PostgreSQL admin URL) runs the boards on PostgreSQL instead.
    const char* pg = std::getenv("KELVO_BENCH_PG_URL");
    if (pg && *pg) {
      const std::string name = "kelvo_board_" + std::to_string(players);
      auto admin = OpenPostgres(pg);
      admin->runScript("DROP DATABASE IF EXISTS " + name);
      admin->runScript("CREATE DATABASE " + name);
      const std::string url = pg;
      b->settings.db = url.substr(0, url.rfind('/') + 1) + name;
    } else {
      b->path = (std::filesystem::temp_directory_path() / ("kelvo-bench-board-" + std::to_string(players) + ".db"))
                    .string();
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(b->path + suffix);
      b->settings.db = "sqlite:" + b->path;
    }
    b->settings.postscore_limit.max_requests = 0;
    // The posts' runs are made up: the path checks would refuse them (their cost apart is
    // bench_service_run_check's).
    b->settings.run_check = "basic";
    b->clock = std::make_unique<ManualClock>(SystemClock().nowSeconds());
    SeedBoard(b->settings.db, players, b->clock->nowSeconds());
    b->pool = OpenDatabase(b->settings.db, 4);
    b->leaderboard = std::make_unique<Leaderboard>(*b->pool, b->settings, *b->clock);
  }
  return *b;
}

void Read(benchmark::State& state, const char* selector) {
  const int64_t players = state.range(0);
  Board& b = BoardOf(players);
  // A fixed seed repeats the same sequence of players from run to run.
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<int64_t> pick(0, players - 1);
  const std::string client = "127.0.0.1", id = "bench";
  for (auto _ : state) {
    std::string body = "version=34&name=p" + std::to_string(pick(rng));
    Reply r = b.leaderboard->handle(selector, body, client, id);
    if (r.code != 1) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(r.body);
  }
}

// A post of a 62 s run (the size the game sends for two laps) that beats the seeded time.
void BM_PostScore(benchmark::State& state) {
  const int64_t players = state.range(0);
  Board& b = BoardOf(players);
  Run run;
  for (int i = 0; i * 0.05f <= 62.0f; ++i) {
    CircuitRecordData s;
    s.time = i * 0.05f;
    run.push_back(s);
  }
  const std::string record = EncodeRunBase64(run);
  std::string escaped;
  for (char c : record) escaped += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  const Calendar cal(b.settings);
  const std::string circuit = std::to_string(cal.circuitOf(cal.raceIndex(b.clock->nowSeconds())));
  std::mt19937_64 rng(2);
  std::uniform_int_distribution<int64_t> pick(0, players - 1);
  std::uniform_int_distribution<int64_t> time_ms(30000, 59999);
  const std::string client = "127.0.0.1", id = "bench";
  for (auto _ : state) {
    const std::string i = std::to_string(pick(rng));
    std::string body = "version=34&name=p" + i + "&circuit=" + circuit + "&score=" + std::to_string(time_ms(rng)) +
                       "&car=0&colors=0&record=" + escaped + "&token=t" + i;
    Reply r = b.leaderboard->handle("postscore", body, client, id);
    if (r.code != 1 && r.message.rfind("Your best time", 0) != 0) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(r.body);
  }
}

// Memory of this process only it maps, MB: dirty (its heap, the page caches) and clean (the
// SQLite file pages it has mapped, mmap_size, which the system can drop at will). The heap
// the seeding freed is given back first, so that it is not counted.
std::pair<double, double> PrivateMegabytes() {
  ::malloc_trim(0);
  std::ifstream in("/proc/self/smaps_rollup");
  double dirty = 0, clean = 0;
  for (std::string key; in >> key;) {
    double v = 0;
    if (key == "Private_Clean:" && in >> v) clean += v;
    if (key == "Private_Dirty:" && in >> v) dirty += v;
  }
  return {dirty / 1024, clean / 1024};
}

// A rank lookup on a board nothing has read yet: the database file's pages dropped from the
// system's cache and a fresh connection (SQLite; on PostgreSQL the server keeps its own).
void BM_GetUserInfoCold(benchmark::State& state) {
  const int64_t players = state.range(0);
  Board& b = BoardOf(players);
  if (b.path.empty()) {
    state.SkipWithError("SQLite only");
    return;
  }
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int64_t> pick(0, players - 1);
  const std::string client = "127.0.0.1", id = "bench";
  for (auto _ : state) {
    state.PauseTiming();
    b.leaderboard.reset();
    b.pool.reset();
    for (const char* suffix : {"", "-wal"}) {
      const int fd = ::open((b.path + suffix).c_str(), O_RDONLY);
      if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
      }
    }
    b.pool = OpenDatabase(b.settings.db, 4);
    b.leaderboard = std::make_unique<Leaderboard>(*b.pool, b.settings, *b.clock);
    const std::string body = "version=34&name=p" + std::to_string(pick(rng));
    state.ResumeTiming();
    Reply r = b.leaderboard->handle("getuserinfo", body, client, id);
    if (r.code != 1) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(r.body);
  }
}

void BM_GetUserInfo(benchmark::State& state) {
  Read(state, "getuserinfo");
  const auto [dirty, clean] = PrivateMegabytes();
  state.counters["private_dirty_MB"] = dirty;
  state.counters["mapped_file_MB"] = clean;
}
void BM_GetLocalTable(benchmark::State& state) { Read(state, "getlocaltable"); }

// KELVO_BENCH_10M=1 adds boards of 10,000,000 players (about 4 GB on disk, minutes to seed).
void BoardSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(1000000);
  if (const char* big = std::getenv("KELVO_BENCH_10M"); big && std::string(big) == "1") b->Arg(10000000);
}

BENCHMARK(BM_GetUserInfo)->Apply(BoardSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetUserInfoCold)->Apply(BoardSizes)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetLocalTable)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostScore)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvo::service::bench
