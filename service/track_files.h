// Where the service finds the circuit files it checks posted runs against: the same files
// the game races on (levels/Circuit<id>.track), parsed by the same plain library
// (track/track_layout.h), found by the same search as the game's data (engine/core/data_root.h):
//   1. the tracks_dir setting, alone when given (a mistyped folder is an error, never
//      silently replaced by another copy);
//   2. an executable still in its build tree: that build's source tree (content/levels);
//   3. beside the executable: ../share/kelvo-service/tracks (a relocated install);
//   4. the install prefix's share/kelvo-service/tracks (the package installs them there);
//   5. the source tree's content/levels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/data_root.h"

namespace kelvo::service {

DataRootSearch TrackFilesSearch(const std::string& tracksDir);
// The folder serving the circuit files, or nullopt with `error` naming every place looked at.
std::optional<DataRoot> FindTrackFiles(const std::string& tracksDir, std::string& error);
// The text of "Circuit<id>.track" in `root`; false with `error` naming the file.
bool ReadCircuitFile(const DataRoot& root, int circuitId, std::string& text, std::string& error);
// The circuit ids with a file in `root`, in rising order.
std::vector<int> CircuitFileIds(const DataRoot& root);

}  // namespace kelvo::service
