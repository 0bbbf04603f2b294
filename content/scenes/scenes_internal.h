// Scene builders of the build list; registered in order by content/scenes.cpp.
#pragma once

#include "engine/core/core.h"

namespace content {
void BuildBootScene(kelvo::SceneBuildContext& ctx);
void BuildMainMenuScene(kelvo::SceneBuildContext& ctx);
}  // namespace content
