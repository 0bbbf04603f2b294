// Whether the scenery of a race scene shows as it should: every plant and rock stands upright
// on the ground it was placed on, and, seen through the race camera, no valley plant or rock
// in view stands behind the sky wall (its top poking over the horizon with nothing under it)
// or has its foot hidden behind the road (a crown floating over the road's edge). For the
// scenery test; reads the live scene, changes nothing.
//
//   SceneryWatch watch;                       // after the race scene is built
//   watch.notStanding;                        // pieces off the ground or tilted
//   watch.Look(*Camera::main());              // each frame: counts what shows wrong
#pragma once

#include <string>
#include <vector>

#include "engine/core/core.h"

namespace kelvo {
class Camera;
}

namespace test_support {

class SceneryWatch {
 public:
  SceneryWatch();
  int pieces() const { return int(pieces_.size()); }
  int valleyPieces() const;
  std::vector<std::string> notStanding;  // described

  // One look through the camera: the valley pieces in view whose foot lies behind the sky
  // wall or behind the road, counted and the first few described.
  void Look(const kelvo::Camera& camera);
  int looks = 0, seen = 0, behindTheSky = 0, footHidden = 0;
  std::vector<std::string> wrong;

 private:
  struct Piece {
    std::string name;
    kelvo::Vector3 foot, top;
    bool valley = false;
  };
  std::vector<Piece> pieces_;
};

}  // namespace test_support
