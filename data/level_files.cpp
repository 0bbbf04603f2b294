#include "data/level_files.h"

#include <algorithm>
#include <string_view>

#include "engine/platform/data_files.h"

namespace kelvo {

std::string TrackDataPath(const std::string& name) { return "levels/" + name + ".track"; }

std::vector<std::string> TrackFileNames() {
  std::vector<std::string> names = DataFiles::List("levels", ".track");
  for (std::string& n : names) n.resize(n.size() - std::string_view(".track").size());
  return names;
}

std::vector<std::string> LevelFileNames() {
  std::vector<std::string> levels;
  for (const std::string& name : TrackFileNames())
    if (track::LevelNumber(name) > 0) levels.push_back(name);
  std::sort(levels.begin(), levels.end(), [](const std::string& a, const std::string& b) {
    return track::LevelNumber(a) < track::LevelNumber(b);
  });
  return levels;
}

std::optional<track::TrackSpec> LoadTrack(const std::string& name, std::string& error) {
  const std::string path = TrackDataPath(name);
  std::string text;
  if (!DataFiles::ReadText(path, text, error)) return std::nullopt;
  auto spec = track::ParseTrack(text, error);
  if (!spec) {
    const DataRoot* root = DataFiles::root();
    error = (root ? root->Locate(path) : path) + ": " + error;
    return std::nullopt;
  }
  spec->name = name;
  return spec;
}

}  // namespace kelvo
