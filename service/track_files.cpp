/*
 * Lists the places that may hold the circuit files, leaves the search itself to FindDataRoot, then
 * reads or lists the files in the folder found.
 */
#include "service/track_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kelvo::service {

DataRootSearch TrackFilesSearch(const std::string& tracksDir) {
  DataRootSearch search;
  search.what = "track files";
  search.explicitRoot = tracksDir;
  search.explicitOrigin = "tracks_dir";
  search.besideExecutable = {KELVO_SERVICE_TRACKS_BESIDE_EXECUTABLE};
  search.installDir = KELVO_SERVICE_TRACKS_INSTALL_DIR;
  search.sourceTree = {{"", KELVO_SOURCE_LEVELS_DIR}};
  search.buildTree = KELVO_BUILD_DIR;
  return search;
}

std::optional<DataRoot> FindTrackFiles(const std::string& tracksDir, std::string& error) {
  return FindDataRoot(TrackFilesSearch(tracksDir), error);
}

bool ReadCircuitFile(const DataRoot& root, int circuitId, std::string& text, std::string& error) {
  const std::string name = "Circuit" + std::to_string(circuitId) + ".track";
  const std::string path = root.Locate(name);
  std::ifstream in(path, std::ios::binary);
  // Without a path only the bare file name can be reported.
  if (path.empty() || !in) {
    error = "cannot open " + (path.empty() ? name : path);
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // An empty file sets failbit on `buffer`, not on `in`, so it still returns true, with empty
  // text.
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  text = buffer.str();
  return true;
}

std::vector<int> CircuitFileIds(const DataRoot& root) {
  std::vector<int> ids;
  for (const std::string& file : root.List("", ".track")) {
    // Drops the 6 characters of ".track", then the 7 of "Circuit": "Circuit12.track" gives "12".
    std::string digits = file.substr(0, file.size() - 6);
    if (digits.rfind("Circuit", 0) != 0) continue;
    digits = digits.substr(7);
    // Six digits at most keep std::stoi within int; longer numbers and names such as "Circuit1b"
    // are skipped without an error.
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    ids.push_back(std::stoi(digits));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace kelvo::service
