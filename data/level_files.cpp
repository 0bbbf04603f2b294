#include "data/level_files.h"

#include <algorithm>
#include <deque>
#include <mutex>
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

namespace {
// The parse of a track's text, kept for texts seen before: a start reads every level file
// for the level table and again for the list's looks, and each race reads its own. Keyed
// by the whole text, so a changed file is parsed afresh.
std::optional<track::TrackSpec> ParseKept(const std::string& text, std::string& error) {
  static std::mutex mutex;
  static std::deque<std::pair<std::string, track::TrackSpec>> kept;  // newest first
  constexpr size_t kKept = 64;  // more than every track file there is
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [t, spec] : kept)
      if (t == text) return spec;
  }
  auto spec = track::ParseTrack(text, error);
  if (!spec) return spec;
  std::lock_guard<std::mutex> lock(mutex);
  kept.emplace_front(text, *spec);
  if (kept.size() > kKept) kept.pop_back();
  return spec;
}
}  // namespace

std::optional<track::TrackSpec> LoadTrack(const std::string& name, std::string& error) {
  const std::string path = TrackDataPath(name);
  std::string text;
  if (!DataFiles::ReadText(path, text, error)) return std::nullopt;
  auto spec = ParseKept(text, error);
  if (!spec) {
    const DataRoot* root = DataFiles::root();
    error = (root ? root->Locate(path) : path) + ": " + error;
    return std::nullopt;
  }
  spec->name = name;
  return spec;
}

}  // namespace kelvo
