// "Demo/UI": every UI widget over a small low-poly 3D scene with particles and a trail.
// Started with `kelvo-rally --scene Demo/UI`; not part of the build list.
#pragma once

#include "engine/core/scene.h"

namespace content {
inline constexpr const char* kUIDemoScene = "Demo/UI";
void BuildUIDemoScene(kelvo::SceneBuildContext& ctx);
}  // namespace content
