// Where read-only data (levels, fonts, sounds, textures; the service's track files) is found.
//
// Data is named by a logical path with '/' separators ("levels/Level1.track",
// "fonts/Roboto-Bold.ttf"). A data root is one or more mounted folders that serve those paths:
// an installed game has one folder (<prefix>/share/kelvo-rally), a developer's checkout serves
// "levels/" from content/levels and the rest from assets/.
//
// FindDataRoot tries, first usable wins:
//   1. an explicit root (a flag or a setting): when given it is the only candidate, so a
//      mistyped path is an error and never silently replaced by another copy;
//   2. an executable that still sits in its build tree: that build's source tree;
//   3. the folders beside the executable (a relocated or unpacked install);
//   4. the install prefix's share folder the build was configured for;
//   5. the source tree (a developer's build run from elsewhere).
// A candidate is usable when every `required` folder exists in it. The overlays (older
// per-folder overrides) are mounted in front of whichever root wins.
//
// Plain C++ (kelvo_dataroot): the game's file layer and the service both use it. Reading
// the files is the caller's business (the game reads through SDL's RWops, see
// engine/platform/data_files.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// One folder of a data root, serving the logical paths that start with `prefix`.
struct DataMount {
  std::string prefix;     // "levels/" serves "levels/...", "" serves every path
  std::string directory;  // the folder holding those paths, `prefix` stripped
};

struct DataRoot {
  std::string origin;             // how it was found ("--data-root", "install prefix", ...)
  std::vector<DataMount> mounts;  // searched in order; the first that holds a path serves it

  // The file `logical` maps to: in the first mount holding it, else in the first mount serving
  // its prefix (so that an error names a real place); empty when the path is refused (absolute,
  // "..", empty) or no mount serves it.
  std::string Locate(std::string_view logical) const;
  // A regular file or folder at `logical`.
  bool Holds(std::string_view logical) const;
  bool HoldsFolder(std::string_view logical) const;
  // The names (no folder, with extension) of the regular files directly in `folder` ("" for
  // the top) ending in `extension` (e.g. ".track"), over every mount serving it, sorted, each
  // name once.
  std::vector<std::string> List(std::string_view folder, std::string_view extension) const;
  // The mounted folders for messages: "/usr/share/kelvo-rally" or "a (levels/) + b".
  std::string Describe() const;
};

// A logical path is a relative path of plain names: no empty, "." or ".." part, no '\\'.
bool IsDataPath(std::string_view logical);

struct DataRootSearch {
  std::string what = "game data";  // the data's name in the error ("no game data found ...")
  std::string explicitRoot;        // the root a flag or setting names; "" when none
  std::string explicitOrigin;      // how it was named, e.g. "--data-root" or "setting data.root"
  std::string executable;          // the running program; "" = this process (/proc/self/exe)
  std::vector<std::string> besideExecutable;  // folders relative to the executable's folder
  std::string installDir;                     // the install prefix's share folder
  std::vector<DataMount> sourceTree;          // a developer's checkout
  std::string buildTree;  // an executable under this folder is a development build
  std::vector<std::string> required;  // logical folders every usable root holds
  std::vector<DataMount> overlays;    // mounted in front of the root found
};

// Every candidate of the search in order (overlays not applied), whether usable or not.
std::vector<DataRoot> DataRootCandidates(const DataRootSearch& search);
// The first usable candidate with the overlays in front, or nullopt with `error` naming every
// place looked at and why each was not used.
std::optional<DataRoot> FindDataRoot(const DataRootSearch& search, std::string& error);

// This process's executable ("" when the system cannot tell).
std::string CurrentExecutable();

}  // namespace kelvo
