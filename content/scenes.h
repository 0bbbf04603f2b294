// The game's scenes: the build list (boot, main menu, races) and the extra scenes
// (demos) that can be started with --scene but are not part of the build.
#pragma once

namespace content {

// Registers every scene with the engine's SceneManager, build list first, in order.
void RegisterScenes();

// Name of the boot scene (build index 0).
inline constexpr const char* kBootScene = "Boot";
inline constexpr const char* kMainMenuScene = "Levels/MainMenu";

}  // namespace content
