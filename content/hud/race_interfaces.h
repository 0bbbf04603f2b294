// The level race interface template that a level scene's GameManager instantiates from
// `canvas` (the circuits' template is in content/hud/circuit_hud.h).
#pragma once

#include <memory>

#include "engine/core/prefab.h"

namespace content {

// The level race interface (UiManager and its panels): content/hud/level_hud.cpp.
std::shared_ptr<const kelvo::Prefab> LevelRaceInterface();

}  // namespace content
