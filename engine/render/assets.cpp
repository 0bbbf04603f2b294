/*
 * Tries a list of candidate folders in order and returns the first existing match, checking the
 * disk again on each call.
 */
#include "engine/render/assets.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kelvo {

std::string AssetPath(std::string_view relative) {
  namespace fs = std::filesystem;
  std::vector<fs::path> roots;
  if (const char* env = std::getenv("KELVO_ASSETS"); env && *env) roots.emplace_back(env);
  std::error_code ec;
  // Where this link cannot be read, ec is set and both folders relative to the executable are
  // skipped instead of throwing.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    roots.push_back(exe.parent_path() / "assets");
    roots.push_back(exe.parent_path().parent_path() / "assets");
  }
  roots.emplace_back(KELVO_DEFAULT_ASSET_DIR);
  for (const auto& root : roots) {
    fs::path p = root / fs::path(relative);
    if (fs::exists(p, ec)) return p.string();
  }
  return (fs::path(KELVO_DEFAULT_ASSET_DIR) / fs::path(relative)).string();
}

}  // namespace kelvo
