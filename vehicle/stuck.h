// Stuck2Object: pins its object to `target` at a fixed offset every frame.
#pragma once

#include "engine/core/core.h"

class Stuck2Object : public kelvo::Behaviour {
 public:
  kelvo::Ref<kelvo::GameObject> target;
  kelvo::Vector3 offset;

  void Update() override;
};
