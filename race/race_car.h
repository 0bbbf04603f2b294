// RaceCar: what the race controller needs of the car it races, so that race/ stays below
// vehicle/ (the car reads the race flags and the path; the controller only creates,
// records and restarts the car through this interface).
//
//   damage   the car's damage points, read by the race interfaces at the finish.
//   Reset()  the car back at the start line for a restart of the race.
//   frontPoint()  where the car meets a line first (the finish's crossing time).
//
// The car's pose (recorded by the circuit recording, followed by the ghost) is its
// transform. The car templates of the car table carry the one implementation, Driver.
#pragma once

#include "engine/core/core.h"

class RaceCar : public kelvo::Behaviour {
 public:
  float damage = 0;

  // Restart of the race in the same scene: back to the initial checkpoint, stopped,
  // damage 0, laps 0.
  virtual void Reset() = 0;
  // The point of the car that crosses a line first (the finish, the lap line): by default
  // its position.
  virtual kelvo::Vector3 frontPoint() const { return transform().position(); }
  // Times the car was put somewhere (a respawn) rather than driven there: poses on either
  // side of a change are not interpolated.
  virtual int teleports() const { return 0; }
};
