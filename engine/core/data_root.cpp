/*
 * Maps logical paths to real ones through an ordered list of mounts, and chooses which list to
 * use. A lookup validates the path, strips the mount's prefix with `Under` and puts the rest on
 * its folder with `Join`. `FindDataRoot` takes the candidates in order, puts the overlays in front
 * of each and returns the first for which `Unusable` gives no reason. Nothing is cached, so each
 * lookup asks the filesystem again.
 */
#include "engine/core/data_root.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kelvo {
namespace fs = std::filesystem;

namespace {

// The rest of `logical` under `m`, or nullopt when the mount does not serve it. A folder
// named without its trailing '/' ("levels" for prefix "levels/") is served too.
std::optional<std::string_view> Under(const DataMount& m, std::string_view logical) {
  if (m.prefix.empty()) return logical;
  // With prefix "levels/", "levels/Level1.track" gives "Level1.track". The match is by characters,
  // so a prefix needs its final '/': "levels" would also take "levels2/a" and leave "2/a". The
  // result points into the caller's string.
  if (logical.substr(0, m.prefix.size()) == m.prefix) return logical.substr(m.prefix.size());
  if (m.prefix.back() == '/' && logical == std::string_view(m.prefix).substr(0, m.prefix.size() - 1))
    return std::string_view();
  return std::nullopt;
}

// An empty directory leaves the path relative. An empty rest returns the directory as it is, since
// appending an empty path would add a trailing separator.
std::string Join(const std::string& directory, std::string_view rest) {
  if (directory.empty()) return std::string(rest);
  if (rest.empty()) return directory;
  return (fs::path(directory) / fs::path(rest)).string();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// The folders a mount list names, missing ones included, for "no such folder" checks.
bool AnyFolderExists(const std::vector<DataMount>& mounts) {
  // One existing folder is enough; a mount with an empty directory does not count.
  return std::any_of(mounts.begin(), mounts.end(), [](const DataMount& m) { return IsFolder(m.directory); });
}

std::string JoinList(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i] + "/";
  return out;
}

// Why `root` cannot serve (empty when it can).
std::string Unusable(const DataRoot& root, const std::vector<std::string>& required) {
  if (!AnyFolderExists(root.mounts)) return "no such folder";
  std::vector<std::string> missing;
  for (const std::string& folder : required)
    if (!root.HoldsFolder(folder)) missing.push_back(folder);
  if (!missing.empty()) return "no " + JoinList(missing) + " in it";
  return "";
}

// Order counts, as it decides which mount serves a path. Canonical forms make different spellings
// of one folder equal, and the weak variant also accepts folders that don't exist.
bool SameMounts(const DataRoot& a, const DataRoot& b) {
  if (a.mounts.size() != b.mounts.size()) return false;
  for (size_t i = 0; i < a.mounts.size(); ++i) {
    std::error_code ec1, ec2;
    if (a.mounts[i].prefix != b.mounts[i].prefix ||
        fs::weakly_canonical(a.mounts[i].directory, ec1) != fs::weakly_canonical(b.mounts[i].directory, ec2))
      return false;
  }
  return true;
}

// Compares whole path elements, so "/build2/app" is not under "/build". The folder itself counts
// as under it.
bool IsUnder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  fs::path f = fs::weakly_canonical(folder, ec);
  auto [fEnd, pIt] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  // A trailing separator leaves an empty last element on the folder.
  return fEnd == f.end() || (std::next(fEnd) == f.end() && fEnd->empty());
}

}  // namespace

bool IsDataPath(std::string_view logical) {
  if (logical.empty() || logical.front() == '/' || logical.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  // `<=` gives a trailing '/' one more round: after "levels/" `start` is 7, equal to the size, and
  // the empty last part is refused.
  while (start <= logical.size()) {
    size_t end = logical.find('/', start);
    if (end == std::string_view::npos) end = logical.size();
    std::string_view part = logical.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// With "levels/" on a and "" on b, "levels/x" gives a/x if that exists, else b/levels/x if that
// exists, else a/x again. A non-empty result therefore doesn't prove that the file exists, which
// is why `Holds` checks once more.
std::string DataRoot::Locate(std::string_view logical) const {
  if (!IsDataPath(logical)) return "";
  std::string fallback;
  for (const DataMount& m : mounts) {
    auto rest = Under(m, logical);
    if (!rest) continue;
    std::string path = Join(m.directory, *rest);
    if (Exists(path)) return path;
    if (fallback.empty()) fallback = path;
  }
  return fallback;
}

bool DataRoot::Holds(std::string_view logical) const { return IsDataPath(logical) && Exists(Locate(logical)); }

// `Locate` stops at the first entry of either kind, so a plain file in an earlier mount hides a
// folder of that name in a later one.
bool DataRoot::HoldsFolder(std::string_view logical) const { return IsDataPath(logical) && IsFolder(Locate(logical)); }

std::vector<std::string> DataRoot::List(std::string_view folder, std::string_view extension) const {
  std::vector<std::string> names;
  // The top folder "" is let through here although `IsDataPath` refuses it; only mounts with an
  // empty prefix then contribute.
  if (!folder.empty() && !IsDataPath(folder)) return names;
  for (const DataMount& m : mounts) {
    auto rest = Under(m, folder);
    if (!rest) continue;
    std::error_code ec;
    // With `ec`, a folder that can't be opened yields an empty range instead of throwing, so
    // mounts lacking it add nothing.
    for (const auto& entry : fs::directory_iterator(Join(m.directory, *rest), ec)) {
      std::error_code typeError;
      if (!entry.is_regular_file(typeError)) continue;
      std::string name = entry.path().filename().string();
      // The size test comes first because the unsigned subtraction would wrap for a name shorter
      // than the extension. An empty extension matches every name.
      if (name.size() < extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        continue;
      names.push_back(std::move(name));
    }
  }
  // `unique` drops only adjacent duplicates, so it relies on the sort.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string DataRoot::Describe() const {
  std::string out;
  for (size_t i = 0; i < mounts.size(); ++i) {
    if (i) out += " + ";
    out += mounts[i].directory.empty() ? std::string("(packaged assets)") : mounts[i].directory;
    if (!mounts[i].prefix.empty()) out += " (" + mounts[i].prefix + ")";
  }
  return out;
}

std::string CurrentExecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::vector<DataRoot> DataRootCandidates(const DataRootSearch& search) {
  std::vector<DataRoot> out;
  if (!search.explicitRoot.empty()) {
    out.push_back({search.explicitOrigin.empty() ? "the given data root" : search.explicitOrigin, {{"", search.explicitRoot}}});
    return out;
  }
  // Skips empty roots and repeats of an earlier one. The source tree can thus be offered twice: a
  // build-tree executable gets it first, and the later offer is dropped.
  auto add = [&](DataRoot root) {
    if (root.mounts.empty()) return;
    for (const DataRoot& seen : out)
      if (SameMounts(seen, root)) return;
    out.push_back(std::move(root));
  };
  const std::string exe = search.executable.empty() ? CurrentExecutable() : search.executable;
  if (!search.sourceTree.empty() && IsUnder(exe, search.buildTree))
    add({"source tree of this build", search.sourceTree});
  if (!exe.empty()) {
    const fs::path exeDir = fs::path(exe).parent_path();
    // For "/opt/g/bin/app", "../share" becomes "/opt/g/share". This is done on the text alone,
    // without following symlinks.
    for (const std::string& rel : search.besideExecutable)
      add({"beside the executable", {{"", (exeDir / rel).lexically_normal().string()}}});
  }
  if (!search.installDir.empty()) add({"install prefix", {{"", search.installDir}}});
  add({"source tree", search.sourceTree});
  return out;
}

std::optional<DataRoot> FindDataRoot(const DataRootSearch& search, std::string& error) {
  std::vector<DataRoot> candidates = DataRootCandidates(search);
  std::string looked;
  for (DataRoot& candidate : candidates) {
    DataRoot withOverlays = candidate;
    // Overlays go in before the check, so they can supply a required folder that the candidate
    // lacks. `candidate` itself stays unchanged for the message.
    withOverlays.mounts.insert(withOverlays.mounts.begin(), search.overlays.begin(), search.overlays.end());
    std::string why = Unusable(withOverlays, search.required);
    if (why.empty()) return withOverlays;
    looked += "\n  " + candidate.origin + ": " + candidate.Describe() + " (" + why + ")";
  }
  // An explicit root makes exactly one candidate, so `front()` is valid here. `error` is written
  // only on failure.
  if (!search.explicitRoot.empty())
    error = search.what + ": " + candidates.front().origin + " " + search.explicitRoot + ": " +
            Unusable(candidates.front(), search.required) +
            (search.required.empty() ? "" : " (a data root holds " + JoinList(search.required) + ")");
  else
    error = "no " + search.what + " found" +
            (search.required.empty() ? "" : " (a data root holds " + JoinList(search.required) + ")") +
            "; looked in:" + looked;
  return std::nullopt;
}

}  // namespace kelvo
