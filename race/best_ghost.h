// The player's own best run of a level, replayed as a ghost in later attempts.
//
// FILES
//   "ghost-<scene>.v<simulation version>.run" beside the saves (for example
//   ghost-Level3.v1.run): the recorded run in the run stream of the circuit races
//   (data/run_codec.h). Its last sample is the finish: its time is the run's time. A run of
//   another simulation version (data/touch_timeline.h) was driven on other physics or another
//   shape of the track and is never raced; a new best removes those of older versions. A file that cannot be read is moved aside like a damaged
//   save ("<file>.bad-<UTC time>") and the race runs without a ghost.
//
// WHEN THINGS RUN (OwnBestGhost, one per level scene)
//   Start       reads the file; with a run and the preference on (race/race_prefs.h), makes
//               the ghost: a GhostRider replaying it in the player's car and colour.
//   LateUpdate  at the finish: the recording ends at the finish line (samples past it are
//               dropped, one sample at the finish is added), the final gap to the ghost is
//               taken, and the run replaces the stored one only when it is faster. A restart
//               of the race arms it again.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "data/records.h"
#include "data/run_codec.h"
#include "data/touch_timeline.h"
#include "engine/core/core.h"
#include "engine/render/material.h"

class GhostRider;

// Where the best run of `scene` driven by simulation `version` lives in `dataDir`.
std::string BestRunPath(const std::string& dataDir, const std::string& scene,
                        int32_t version = kelvo::kSimulationVersion);
// Removes the best runs of `scene` from older simulation versions.
void ForgetOlderBestRuns(const std::string& dataDir, const std::string& scene);
// The stored run at `path`: nullopt when there is none or it was damaged (then moved aside,
// its new name in `movedAside`).
std::optional<kelvo::Run> ReadBestRun(const std::string& path, std::string* movedAside = nullptr);
// Keeps `run` at `path` when the stored run is missing, damaged or slower (by the time of
// the last sample). True when the file was written.
bool KeepIfBest(const std::string& path, const kelvo::Run& run);

class OwnBestGhost : public kelvo::Behaviour {
 public:
  // Scene data: the ghost's look (the translucent tint, fading near the car).
  std::string graphicsPart = "graphics";
  kelvo::Color normal{1, 1, 1, 0.45f};
  kelvo::Color transparent{1, 1, 1, 0.12f};

  // ---- what the last finish did (the autopilot's report and tests read it) ----
  bool raced = false;        // a ghost was replayed in this race
  float ghostTime = 0;       // s, the ghost's run (its finish)
  bool finishedRace = false;
  int finalGapMs = 0;        // this run's time minus the ghost's, whole milliseconds
  bool stored = false;       // this run became the new best

  void Start() override;
  void LateUpdate() override;

  // The ghost being replayed, or null.
  GhostRider* ghost() const;
  // The live level's component, or null.
  static OwnBestGhost* current();

  void OnDestroy() override;

 private:
  void Finish();
  std::shared_ptr<kelvo::Run> run_;
  kelvo::Ref<kelvo::Behaviour> ghost_;
  bool done_ = false;
};
