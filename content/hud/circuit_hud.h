// The circuit scenes' own parts: the online race's interface template and the ghost.
#pragma once

#include <memory>

#include "engine/core/core.h"

class GameManager;

namespace content {

// The race interface of every circuit scene (UiManagerCircuit and its panels).
std::shared_ptr<const kelvo::Prefab> CircuitRaceInterface();

// Gives a circuit scene its interface template (unless it has one) and the opponent's
// ghost (an object with GhostRider and the see-through ghost material).
void AddCircuitParts(GameManager& gm);

}  // namespace content
