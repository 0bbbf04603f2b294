// Test support for the race, vehicle and content suites and the race benchmark: one place
// for the set-up they all share (a throw-away data directory, a headless engine, the game's
// scenes, the autopilot), torn down in the one safe order. Free of GoogleTest, so bench/
// programs use it too.
//
//   test_support::HeadlessGame game("levels", {.autopilot = true});
//   ASSERT_TRUE(game.Boot("Levels/Level1"));
//   game.RunUntilReported();                  // frames until the autopilot reports
//   game.pilot->report();                     // the race's result
//
//   test_support::HeadlessGame world("race", {.scenes = false, .systems = Systems::Physics});
//   ... GameObject::Create(...) in the active scene, world.Frames(50, 0.02f) ...
//
// Every HeadlessGame gets its own data directory (tag, process id and a counter in the
// name), removed with its contents when the game is destroyed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/core.h"
#include "tools/autopilot/autopilot.h"

namespace kelvo {
class DataManager;
}  // namespace kelvo
class GameManager;

namespace test_support {

// A fresh, empty directory under the system's temporary directory, removed on destruction.
class TempDataDir {
 public:
  explicit TempDataDir(std::string_view tag);
  ~TempDataDir();
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

struct HeadlessGameOptions {
  enum class Systems {
    None,      // nothing but the engine core
    Physics,   // the physics system only (hand-made worlds of the unit tests)
    Standard,  // what the game runs: physics, rendering, audio, web requests
  };
  bool scenes = true;                   // register the game's scenes (boot, menu, races, demos)
  Systems systems = Systems::Standard;
  bool autopilot = false;               // add the autopilot (never quits the engine itself)
  int pilotSettleFrames = 10;           // the autopilot's frames on its wheels before the first touch
  float pilotSkill = 1.0f;              // the autopilot's driving skill, 0..1
  uint32_t pilotSeed = 0;               // ... and the seed of its skill model
  uint32_t randomSeed = 1;              // the driving model's draws (the game seeds them from the device)
  bool recordAudio = false;             // the audio system mixes into AudioSystem::recording()
  kelvo::LogLevel logLevel = kelvo::LogLevel::Warning;  // restored to Info on teardown
};

class HeadlessGame {
 public:
  using Systems = HeadlessGameOptions::Systems;
  explicit HeadlessGame(std::string_view tag, HeadlessGameOptions options = {});
  // The engine first (with it go its scenes, registries and systems; their OnDestroy may
  // still save into the directory), then the directory.
  ~HeadlessGame();
  HeadlessGame(const HeadlessGame&) = delete;
  HeadlessGame& operator=(const HeadlessGame&) = delete;

  // Builds and activates a registered scene at once.
  bool Boot(std::string_view scene);
  // `n` frames of `dt` seconds (0.02 s: exactly one physics step per frame).
  void Frames(int n, float dt = 1.0f / 60.0f);
  // What a player does first in a race scene: waits for the objectives panel, taps its
  // PLAY button through the UI and runs frames until the world runs (time scale 1). True
  // once it runs; at once when the scene has no race interface.
  bool StartRace(int maxFrames = 600, float dt = 1.0f / 60.0f);
  // Frames until the autopilot has reported, at most `maxFrames`; true once it has.
  bool RunUntilReported(int maxFrames = 60 * 150, float dt = 1.0f / 60.0f);

  // The live singletons, or null.
  static kelvo::DataManager* data();
  static ::GameManager* race();

  TempDataDir dir;
  std::unique_ptr<kelvo::Engine> engine;
  autopilot::AutopilotSystem* pilot = nullptr;  // set with options.autopilot

 private:
  HeadlessGameOptions options_;
};

}  // namespace test_support
