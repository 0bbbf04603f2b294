// Serializer and save-file throughput: a 1,200-sample run (a minute of racing at 0.05 s),
// the player and safe records, and one full save of all three files. Counters report
// records per second and stream bytes; compare runs on the same machine only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdlib.h>

#include <filesystem>

#include "data/crypto.h"
#include "data/run_codec.h"
#include "data/save_files.h"
#include "data/streams.h"

namespace {

using namespace kelvo;

// Builds the same run on every call, so results are comparable between runs of the program. Sample
// i is stamped i * 0.05 s: with n = 1200 the times go from 0 to 59.95 s. An n of zero gives an
// empty run.
Run MakeRun(int n) {
  Run run;
  for (int i = 0; i < n; ++i) {
    CircuitRecordData s;
    s.time = float(i) * 0.05f;
    s.positionX = float(i) * 0.7f;
    s.positionY = 1.5f;
    s.positionZ = float(i) * -0.3f;
    s.rotationY = 0.38f;
    s.rotationW = 0.92f;
    run.push_back(s);
  }
  return run;
}

PlayerData Player() {
  PlayerData p(30);
  // The comma joins both assignments into the loop body. Stars cycle through 0 to 3 and times run
  // from 0.5 to 29.5; the indices rely on the 30 given to the constructor.
  for (int i = 0; i < 30; ++i) p.stars[size_t(i)] = i % 4, p.times[size_t(i)] = float(i) + 0.5f;
  return p;
}
SafeData Safe() {
  SafeData s(8);
  s.userName = "BenchRacer";
  s.coin1 = 1234;
  s.coin2 = 56;
  return s;
}

// Call this after the timing loop, when the iteration count is final. One iteration counts as one
// record, whether it handles a whole run, a player record or a save of three files, and bytes is
// the size of a single iteration's data.
void Counters(benchmark::State& state, size_t bytes) {
  state.counters["records/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_WriteRun1200(benchmark::State& state) {
  Run run = MakeRun(1200);
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = WriteRunStream(run);
    // Every pass serializes the same input, so the size left by the last one holds for all of
    // them.
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Counters(state, bytes);
  // Ten iterations in one second would show as 10 records/s and 12,000 samples/s.
  state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * 1200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteRun1200);

void BM_ReadRun1200(benchmark::State& state) {
  // Encoding happens once, ahead of the loop, so only the reading is timed.
  auto bytes = WriteRunStream(MakeRun(1200));
  for (auto _ : state) {
    auto run = ReadRunStream(bytes);
    benchmark::DoNotOptimize(run);
  }
  Counters(state, bytes.size());
  state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * 1200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadRun1200);

// The codec's round trip (write, then read back) on the direct path and, for the ratio, on the
// general one over the record graph (what the codec did before the direct path).
void BM_RoundTripRun1200(benchmark::State& state) {
  const Run run = MakeRun(1200);
  for (auto _ : state) {
    auto back = ReadRunStream(WriteRunStream(run));
    benchmark::DoNotOptimize(back);
  }
  state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * 1200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripRun1200);

void BM_RoundTripRun1200General(benchmark::State& state) {
  const Run run = MakeRun(1200);
  for (auto _ : state) {
    auto back = detail::ReadRunStreamGraph(detail::WriteRunStreamRecords(run));
    benchmark::DoNotOptimize(back);
  }
  state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * 1200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripRun1200General);

// The stream the platform's serializer wrote (bench/data/codec_vs_mono.sh sets KELVO_PEER_RUN),
// for its ratio on the very same bytes; skipped without it.
std::vector<uint8_t> PeerRunBytes(benchmark::State& state) {
  const char* path = std::getenv("KELVO_PEER_RUN");
  std::vector<uint8_t> bytes;
  if (path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (bytes.empty() || !ReadRunStream(bytes).ok()) state.SkipWithError("KELVO_PEER_RUN names no run stream");
  return bytes;
}

void BM_WritePeerRun(benchmark::State& state) {
  auto bytes = PeerRunBytes(state);
  auto run = ReadRunStream(bytes);
  if (!run.ok()) return;
  for (auto _ : state) benchmark::DoNotOptimize(WriteRunStream(*run));
}
BENCHMARK(BM_WritePeerRun);

void BM_ReadPeerRun(benchmark::State& state) {
  auto bytes = PeerRunBytes(state);
  for (auto _ : state) benchmark::DoNotOptimize(ReadRunStream(bytes));
}
BENCHMARK(BM_ReadPeerRun);

void BM_RoundTripPeerRun(benchmark::State& state) {
  auto bytes = PeerRunBytes(state);
  auto run = ReadRunStream(bytes);
  if (!run.ok()) return;
  for (auto _ : state) benchmark::DoNotOptimize(ReadRunStream(WriteRunStream(*run)));
}
BENCHMARK(BM_RoundTripPeerRun);

void BM_RoundTripPeerRunGeneral(benchmark::State& state) {
  auto bytes = PeerRunBytes(state);
  auto run = ReadRunStream(bytes);
  if (!run.ok()) return;
  for (auto _ : state) benchmark::DoNotOptimize(detail::ReadRunStreamGraph(detail::WriteRunStreamRecords(*run)));
}
BENCHMARK(BM_RoundTripPeerRunGeneral);

void BM_DecodeRunBase64_1200(benchmark::State& state) {
  std::string text = EncodeRunBase64(MakeRun(1200));
  for (auto _ : state) {
    auto run = DecodeRunBase64(text);
    benchmark::DoNotOptimize(run);
  }
  // The size here is that of the Base64 text, not of the decoded bytes, which matters when
  // comparing throughput with BM_ReadRun1200.
  Counters(state, text.size());
}
BENCHMARK(BM_DecodeRunBase64_1200);

void BM_WritePlayer(benchmark::State& state) {
  PlayerData p = Player();
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = WritePlayerStream(p);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Counters(state, bytes);
}
BENCHMARK(BM_WritePlayer);

void BM_ReadPlayer(benchmark::State& state) {
  auto bytes = WritePlayerStream(Player());
  for (auto _ : state) {
    auto p = ReadPlayerStream(bytes);
    benchmark::DoNotOptimize(p);
  }
  Counters(state, bytes.size());
}
BENCHMARK(BM_ReadPlayer);

void BM_WriteSafe(benchmark::State& state) {
  SafeData s = Safe();
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = WriteSafeStream(s);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Counters(state, bytes);
}
BENCHMARK(BM_WriteSafe);

void BM_ReadSafe(benchmark::State& state) {
  auto bytes = WriteSafeStream(Safe());
  for (auto _ : state) {
    auto s = ReadSafeStream(bytes);
    benchmark::DoNotOptimize(s);
  }
  Counters(state, bytes.size());
}
BENCHMARK(BM_ReadSafe);

// Encryption alone: dominated by the 1000 PBKDF2 rounds each call derives anew.
void BM_EncryptSafe(benchmark::State& state) {
  auto plain = WriteSafeStream(Safe());
  for (auto _ : state) {
    auto c = Encrypt(plain, CipherSettings::Defaults().password);
    benchmark::DoNotOptimize(c.data());
  }
  // Throughput is counted in plaintext bytes, not in the size of the encrypted result.
  Counters(state, plain.size());
}
BENCHMARK(BM_EncryptSafe);

// One full save: sav.dat, saf.dat, ver.dat, each through a temporary file, fsync and rename.
void BM_FullSaveAllThreeFiles(benchmark::State& state) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array rather than a
  // pointer to a literal.
  char tmpl[] = "/tmp/kelvo-bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  SaveSettings settings;
  settings.dataDir = dir;
  SaveFiles files(settings);
  PlayerData p = Player();
  SafeData s = Safe();
  for (auto _ : state) {
    files.savePlayer(p);
    files.saveSafe(s);
    files.saveVersion();
  }
  // The sizes are read from disk, so this has to stay after the loop and before remove_all.
  size_t bytes = std::filesystem::file_size(files.playerPath()) + std::filesystem::file_size(files.safePath()) +
                 std::filesystem::file_size(files.versionPath());
  Counters(state, bytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FullSaveAllThreeFiles)->Unit(benchmark::kMillisecond);

// The start-up load of an existing, current save directory.
void BM_StartUpLoad(benchmark::State& state) {
  char tmpl[] = "/tmp/kelvo-bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  SaveSettings settings;
  settings.dataDir = dir;
  SaveFiles files(settings);
  // The three files must exist before timing starts, so that each pass loads real data.
  files.savePlayer(Player());
  files.saveSafe(Safe());
  files.saveVersion();
  for (auto _ : state) {
    // Fresh objects keep one pass from starting with the previous pass's data; constructing them
    // is part of the measured time.
    PlayerData p;
    SafeData s;
    // 30 and 8 are the same sizes that Player() and Safe() were built with.
    auto r = files.load(30, 8, p, s);
    benchmark::DoNotOptimize(r);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartUpLoad)->Unit(benchmark::kMillisecond);

}  // namespace
