// The opponent's ghost in an online circuit race: the opponent's car graphics, in the
// opponent's colour, through one see-through material, placed each frame by interpolating
// the opponent's recorded run on the player's own race clock (GameManager::recordtime).
//
// WHEN THINGS RUN
//   Start      takes the current circuit race's run (the list itself, not a copy); an
//              empty run deactivates the ghost. Otherwise the opponent's car graphics are
//              made under this object with `material`, sample 0 is moved to x = -3 (beside
//              the player's start) and the race controller learns of the ghost, so that its
//              Reset rewinds it.
//   LateUpdate one ghost step (after the controller's clock and the car's physics of the
//              frame): the tint toward `transparent` near the player's car, the advance
//              through the samples, the pose.
//
// ADVANCE
//   The ghost advances through every sample whose time has passed, however long the frame
//   was, so a slow phone (20 frames a second with samples 0.05 s apart) sees the ghost where
//   the run was at that time, never lagging behind it.
//
// SHORT RUNS
//   Samples 1 to `mergeIndex` are glided over (a straight line from sample 0 to sample
//   mergeIndex + 1). A run too short to have that sample glides from sample 0 to its last
//   sample and stays there; a run of one sample stands at it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/records.h"
#include "engine/core/core.h"
#include "engine/render/components.h"
#include "engine/render/material.h"

class GhostRider : public kelvo::Behaviour {
 public:
  // ---- scene data and state, in declaration order ----
 private:
  int mergeIndex = 10;
  int recordIndex = 10;

 public:
  // The run being replayed: the current circuit race's own list (DataManager::currentCircuit).
  std::vector<kelvo::CircuitRecordData>* recordList = nullptr;
  kelvo::Ref<kelvo::GameObject> grafics;  // the copy of the opponent car's graphics
  kelvo::Ref<kelvo::MeshFilter> chassis;  // not used by any operation
  std::vector<kelvo::Ref<kelvo::MeshFilter>> wheels;  // not used by any operation
  std::shared_ptr<kelvo::Material> material;  // the ghost material every visible part uses
  kelvo::Color normal{1, 1, 1, 0.55f};        // tint while the player's car is more than 2 m away
  kelvo::Color transparent{1, 1, 1, 0.15f};   // tint it fades to when the car is closer
  // Key of the car templates' graphics part (the part the garage also shows).
  std::string graphicsPart = "graphics";
  // Set before Start to replay another run than the circuit race's (the player's own best
  // in a level), in car `ownCar` and colour `ownColor`; sample 0 then stays where it is.
  std::shared_ptr<std::vector<kelvo::CircuitRecordData>> ownRun;
  int ownCar = 0, ownColor = 0;

 private:
  kelvo::Vector3 startPos;

 public:
  static constexpr float kNearDistance = 2.0f;  // m: closer than this, the ghost fades
  static constexpr float kFadeRate = 5.0f;      // per second, the tint's interpolation factor

  void Start() override;
  void LateUpdate() override;

  // Back to the start: index `mergeIndex`, the object at `startPos` (the tint stays).
  void Reset();

  // One ghost step at race time `t` with the player's car at `playerPosition` (the frame's
  // duration `dt` sets the fade); what LateUpdate does with the live race's values.
  void Step(float t, kelvo::Vector3 playerPosition, bool hasPlayer, float dt);

  int currentIndex() const { return recordIndex; }
  int merge() const { return mergeIndex; }

  // The pose on `run` at time `t` with the ghost at `index` (advanced first through every
  // sample whose time has passed); a pure function of the run, for the live ghost and the
  // tests. Returns false for an empty run.
  static bool Pose(const std::vector<kelvo::CircuitRecordData>& run, int mergeIndex, int& index, float t,
                   kelvo::Vector3& position, kelvo::Quaternion& rotation);
};
