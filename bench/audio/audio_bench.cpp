// Audio costs per game frame (1/60 s of mix) on the null device's mixer, and clip loading.
// Read them against the one-voice and decoded-clip cases measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/core.h"

namespace {

using namespace kelvo;

const std::string kAssets = std::string(KELVO_SOURCE_DIR) + "/assets/audio/";
constexpr int kFrameSamples = AudioSystem::kMixRate / 60;

struct World {
  World() {
    SetLogLevel(LogLevel::Error);
    engine = std::make_unique<Engine>();
    SceneManager::RegisterScene("Bench", [](SceneBuildContext&) {});
    engine->Boot("Bench");
    audio = static_cast<AudioSystem*>(&engine->AddSystem(std::make_unique<AudioSystem>(AudioOutput::Silent)));
  }
  ~World() {
    engine.reset();
  }
  AudioSource* Loop(const std::shared_ptr<AudioClip>& clip, float pitch) {
    auto* s = GameObject::Create("voice")->AddComponent<AudioSource>();
    s->clip = clip;
    s->loop = true;
    s->pitch = pitch;
    s->Play();
    return s;
  }
  std::unique_ptr<Engine> engine;
  AudioSystem* audio = nullptr;
};

// N looping engine sounds at spread pitches: what one frame of mixing costs.
void BM_MixFrame(benchmark::State& state) {
  World w;
  auto clip = AudioClip::Load(kAssets + "engine_run.ogg");
  for (int i = 0; i < state.range(0); ++i) w.Loop(clip, 0.7f + 2.3f * float(i) / float(state.range(0)));
  for (auto _ : state) w.audio->Render(kFrameSamples);
  state.SetItemsProcessed(state.iterations() * kFrameSamples);
}
BENCHMARK(BM_MixFrame)->Arg(1)->Arg(5)->Arg(16)->Arg(32);

// One frame with a music track, decoded in memory versus streamed from Ogg Vorbis.
void BM_MusicFrame(benchmark::State& state) {
  World w;
  auto clip = AudioClip::Load(kAssets + "music_race1.ogg", state.range(0) ? AudioLoad::Stream : AudioLoad::Decompress);
  w.Loop(clip, 1.0f);
  for (auto _ : state) w.engine->Frame(1.0f / 60.0f);
  state.SetLabel(state.range(0) ? "streamed" : "decoded");
}
BENCHMARK(BM_MusicFrame)->Arg(0)->Arg(1);

// Loading a 67.5 s track: full decode versus a streamed clip's header check.
void BM_LoadTrack(benchmark::State& state) {
  AudioLoad how = state.range(0) ? AudioLoad::Stream : AudioLoad::Decompress;
  for (auto _ : state) benchmark::DoNotOptimize(AudioClip::Load(kAssets + "music_race1.ogg", how));
  state.SetLabel(state.range(0) ? "streamed" : "decoded");
}
BENCHMARK(BM_LoadTrack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
