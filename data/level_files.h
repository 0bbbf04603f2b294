// Level and circuit files in levels/ of the game's data (engine/platform/data_files.h), read
// and parsed (format: track/track_layout.h). The level table is built from them, the race
// scenes from the same files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "track/track_layout.h"

namespace kelvo {

// The data path of the file named `name` ("Level1" -> "levels/Level1.track").
std::string TrackDataPath(const std::string& name);
// The names (file stems) of every level and circuit file there, sorted.
std::vector<std::string> TrackFileNames();
// The level files ("Level<N>", track::LevelNumber) in number order: the level list.
std::vector<std::string> LevelFileNames();
// Reads and parses the file of `name`; the error names the file.
std::optional<track::TrackSpec> LoadTrack(const std::string& name, std::string& error);

}  // namespace kelvo
