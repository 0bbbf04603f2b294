// RaceProgress: what a player reads at a glance during a race, beside the timer, in both
// the level and the circuit interface.
//
//   bar         a thin bar from the start to the finish (a circuit: every lap end to end)
//               with the checkpoints as ticks (a circuit: each lap's, and the lap line)
//   carMarker   the car's place on it
//   ghostMarker the ghost's place (the rival's in a circuit, the own best in a level)
//   lap         "LAP 1/2" in a circuit (hidden in a level)
//   gap         the live gap to the ghost: race time now minus the time the ghost's run
//               reached the same distance along the path ("-0.3 s" ahead, "+0.8 s" behind)
//   nameTag     a tag over the ghost while it is on screen (the rival's name, "YOUR BEST")
//   finishFlash a "FINISH" banner with the time, shown with a sound the moment the car
//               crosses the line and until the result card comes
//
// WHEN THINGS RUN
//   Start       the path line, the finish and the checkpoints' places; the ticks are made.
//   LateUpdate  after the car and the ghost moved: the markers, lap, gap and tag; the flash
//               at the finish (and away again when the race restarts).
#pragma once

#include <optional>
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "race/run_progress.h"

class GhostRider;

class RaceProgress : public kelvo::Behaviour {
 public:
  // ---- scene data (the interface's builder sets them) ----
  kelvo::Ref<kelvo::RectTransform> bar;          // markers and ticks are its children
  kelvo::Ref<kelvo::RectTransform> carMarker;
  kelvo::Ref<kelvo::RectTransform> ghostMarker;
  kelvo::Ref<kelvo::Text> lap;
  kelvo::Ref<kelvo::Text> gap;
  kelvo::Ref<kelvo::GameObject> gapPill;         // holds `gap`; shown while there is a gap
  kelvo::Ref<kelvo::RectTransform> nameTag;      // anchored at the canvas's lower left
  kelvo::Ref<kelvo::Text> nameTagText;
  kelvo::Ref<kelvo::GameObject> finishFlash;
  kelvo::Ref<kelvo::Text> finishTime;            // in the flash: the time and the gap
  kelvo::Color tickColor = kelvo::Color::white();
  float flashSeconds = 2.0f;  // s the flash stays: until the result card comes
  kelvo::Color aheadColor = kelvo::Color::Hex(0x3ccf6e);
  kelvo::Color behindColor = kelvo::Color::Hex(0xff6b5e);

  // ---- what the last frame showed (tests read it) ----
  float carFraction = 0;                   // 0 start .. 1 finish
  std::optional<float> ghostFraction;      // with a ghost
  std::optional<float> gapSeconds;         // with a ghost, once the race has started
  int lapShown = 0;                        // circuits
  std::vector<float> tickFractions;        // checkpoints (and lap lines) along the bar
  bool flashShown = false;

  void Start() override;
  void LateUpdate() override;

  // Seconds the flash takes to pop in.
  static constexpr float kFlashPop = 0.25f;

 private:
  void MakeTicks();
  void PlaceOnBar(kelvo::RectTransform* marker, float fraction) const;
  void UpdateGhost(float raceTime, float covered, bool racing);
  void UpdateFlash(bool finished, float raceTime);
  GhostRider* Ghost() const;
  PathLine line_;
  LineFollower follower_{nullptr};
  float raceLength_ = 0;   // m from the start to the finish (every lap)
  int laps_ = 1;
  RunProfile ghostRun_;
  const void* profiled_ = nullptr;  // the ghost run the profile was made of
  size_t profiledSize_ = 0;
  bool wasStarted_ = false;
  float flashAge_ = 0;
};
