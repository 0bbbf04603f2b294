// WheelPoser: puts the visual wheels of a car where its physics wheels are (suspension
// travel, steer and spin), every frame. On a graphics part shown without physics (garage,
// ghost) it has no wheel colliders and leaves the wheels as built.
#pragma once

#include <array>

#include "engine/core/core.h"

namespace kelvo {
class WheelCollider;
}

class WheelPoser : public kelvo::Behaviour {
 public:
  std::array<kelvo::Ref<kelvo::WheelCollider>, 4> wheels;
  std::array<kelvo::Ref<kelvo::Transform>, 4> visuals;

  void LateUpdate() override;
};
