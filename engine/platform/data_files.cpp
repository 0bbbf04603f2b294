#include "engine/core/engine_state.h"
#include "engine/platform/data_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "engine/core/log.h"
#include "engine/core/settings.h"

#if defined(__ANDROID__)
#include <SDL.h>
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>
#include <jni.h>
#endif

namespace kelvo {
namespace {

constexpr int64_t kMaxFileBytes = int64_t(512) << 20;

// A file being read. The APK's assets open only through SDL's RWops (which take plain files
// too); elsewhere the C library's streams, so reading data never opens SDL (a headless run
// has no other use for it).
#if defined(__ANDROID__)
using Stream = SDL_RWops*;
Stream OpenStream(const std::string& path) { return SDL_RWFromFile(path.c_str(), "rb"); }
std::string OpenError() { return SDL_GetError(); }
int64_t StreamSize(Stream s) { return SDL_RWsize(s); }
size_t StreamRead(Stream s, void* into, size_t bytes) { return SDL_RWread(s, into, 1, bytes); }
void CloseStream(Stream s) { SDL_RWclose(s); }
#else
using Stream = std::FILE*;
Stream OpenStream(const std::string& path) { return std::fopen(path.c_str(), "rb"); }
std::string OpenError() { return std::strerror(errno); }
// -1 when the stream cannot tell (a pipe, a character device): it is then read to its end.
int64_t StreamSize(Stream s) {
  if (fseeko(s, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(s);
  if (size < 0 || fseeko(s, 0, SEEK_SET) != 0) return -1;
  return int64_t(size);
}
size_t StreamRead(Stream s, void* into, size_t bytes) { return std::fread(into, 1, bytes, s); }
void CloseStream(Stream s) { std::fclose(s); }
#endif

struct MountState {
  std::mutex mutex;
  std::optional<DataRoot> root;
  bool searched = false;  // the default search ran (and failed, when root is empty)
  std::string searchError;
};
// The mounted root belongs to the engine: a new engine searches again (with the environment
// and settings of its time); one mounted before any engine carries into the first.
MountState& State() { return EngineState<MountState>(); }

#if defined(__ANDROID__)
// The files directly in `folder` of the APK's assets: RWops can open assets but not list
// them, so this asks the activity's AssetManager.
std::vector<std::string> ListPackagedAssets(std::string_view folder, std::string_view extension) {
  std::vector<std::string> names;
  auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
  auto activity = static_cast<jobject>(SDL_AndroidGetActivity());
  if (!env || !activity) return names;
  jclass cls = env->GetObjectClass(activity);
  jmethodID getAssets = env->GetMethodID(cls, "getAssets", "()Landroid/content/res/AssetManager;");
  jobject javaManager = getAssets ? env->CallObjectMethod(activity, getAssets) : nullptr;
  if (AAssetManager* manager = javaManager ? AAssetManager_fromJava(env, javaManager) : nullptr) {
    if (AAssetDir* dir = AAssetManager_openDir(manager, std::string(folder).c_str())) {
      while (const char* file = AAssetDir_getNextFileName(dir)) {
        std::string_view name(file);
        if (name.size() >= extension.size() && name.substr(name.size() - extension.size()) == extension)
          names.emplace_back(name);
      }
      AAssetDir_close(dir);
    }
  }
  if (javaManager) env->DeleteLocalRef(javaManager);
  env->DeleteLocalRef(cls);
  env->DeleteLocalRef(activity);
  std::sort(names.begin(), names.end());
  return names;
}
#endif

// A mount without a folder serves the APK's assets (Android), which the filesystem cannot see.
bool ServesPackagedAssets(const DataRoot& root) {
  for (const DataMount& m : root.mounts)
    if (m.directory.empty()) return true;
  return false;
}

// The root the default search finds (on Android, the APK's assets unless one is named).
std::optional<DataRoot> FindDefaultRoot(const std::string& explicitRoot, std::string& error) {
  DataRootSearch search = DefaultDataRootSearch(explicitRoot);
#if defined(__ANDROID__)
  if (search.explicitRoot.empty()) return DataRoot{"APK assets", {{"", ""}}};
#endif
  auto found = FindDataRoot(search, error);
  if (found) KLOG_INFO("data root (%s): %s", found->origin.c_str(), found->Describe().c_str());
  return found;
}

const DataRoot* RootLocked(MountState& s) {
  if (!s.root && !s.searched) {
    s.searched = true;
    std::string error;
    s.root = FindDefaultRoot("", error);
    if (!s.root) {
      s.searchError = error;
      KLOG_ERROR("%s", error.c_str());
    }
  }
  return s.root ? &*s.root : nullptr;
}

// The file `path` maps to, or "" with `error` set.
std::string Resolve(std::string_view path, std::string& error) {
  if (!IsDataPath(path)) {
    error = "\"" + std::string(path) + "\" is not a data path (relative, no \"..\")";
    return "";
  }
  MountState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const DataRoot* root = RootLocked(s);
  if (!root) {
    error = "cannot read " + std::string(path) + ": " + s.searchError;
    return "";
  }
  std::string file = root->Locate(path);
  if (file.empty() && !ServesPackagedAssets(*root)) error = "no mount of the data root serves " + std::string(path);
  return file;
}

}  // namespace

DataRootSearch DefaultDataRootSearch(const std::string& explicitRoot) {
  DataRootSearch search;
  search.explicitRoot = explicitRoot;
  search.explicitOrigin = "--data-root";
  if (search.explicitRoot.empty()) {
    search.explicitRoot = Settings::GetString("data.root", "");
    const char* env = std::getenv(Settings::EnvironmentName("data.root").c_str());
    search.explicitOrigin = env && *env ? Settings::EnvironmentName("data.root") : "setting data.root";
  }
  // The layout (which source folders make up the data, where it installs) comes from the
  // build: cmake/KelvoData.cmake.
  search.besideExecutable = {"data", KELVO_DATA_BESIDE_EXECUTABLE};
  search.installDir = KELVO_INSTALL_DATA_DIR;
  search.sourceTree = {{"levels/", KELVO_SOURCE_LEVELS_DIR}, {"", KELVO_SOURCE_ASSETS_DIR}};
  search.buildTree = KELVO_BUILD_DIR;
  search.required = {"levels", "fonts", "audio"};
  if (const char* dir = std::getenv("KELVO_LEVELS_DIR"); dir && *dir) search.overlays.push_back({"levels/", dir});
  if (const char* dir = std::getenv("KELVO_ASSETS"); dir && *dir) search.overlays.push_back({"", dir});
  return search;
}

bool DataFiles::MountDefault(const std::string& explicitRoot, std::string& error) {
  auto found = FindDefaultRoot(explicitRoot, error);
  if (!found) return false;
  Mount(std::move(*found));
  return true;
}

void DataFiles::Mount(DataRoot root) {
  MountState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.root = std::move(root);
  s.searched = true;
  s.searchError.clear();
}

void DataFiles::Unmount() {
  MountState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.root.reset();
  s.searched = false;
  s.searchError.clear();
}

const DataRoot* DataFiles::root() {
  MountState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return RootLocked(s);
}

bool DataFiles::Read(std::string_view path, std::vector<uint8_t>& bytes, std::string& error) {
  std::string file = Resolve(path, error);
  if (file.empty()) return false;
  return ReadWholeFile(file, bytes, error);
}

bool DataFiles::ReadText(std::string_view path, std::string& text, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!Read(path, bytes, error)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

bool DataFiles::Exists(std::string_view path) {
  std::string error;
  std::string file = Resolve(path, error);
  if (file.empty()) return false;
  const DataRoot* r = root();
  if (r && !ServesPackagedAssets(*r)) return r->Holds(path);
  Stream stream = OpenStream(file);
  if (stream) CloseStream(stream);
  return stream != nullptr;
}

std::vector<std::string> DataFiles::List(std::string_view folder, std::string_view extension) {
  const DataRoot* r = root();
  if (!r) return {};
#if defined(__ANDROID__)
  if (ServesPackagedAssets(*r)) return IsDataPath(folder) ? ListPackagedAssets(folder, extension) : std::vector<std::string>{};
#endif
  return r->List(folder, extension);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
#if !defined(__ANDROID__)
  // The C library opens a folder for reading; its "size" would then be nonsense.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a folder";
    return false;
  }
#endif
  Stream rw = OpenStream(path);
  if (!rw) {
    error = "cannot open " + path + ": " + OpenError();
    return false;
  }
  const int64_t size = StreamSize(rw);
  if (size > kMaxFileBytes) {
    CloseStream(rw);
    error = "cannot read " + path + ": larger than 512 MiB";
    return false;
  }
  bytes.clear();
  if (size > 0) {
    // The usual case: the size is known, so the whole file comes in one read.
    bytes.resize(size_t(size));
    size_t got = StreamRead(rw, bytes.data(), bytes.size());
    CloseStream(rw);
    if (got != bytes.size()) {
      error = "cannot read " + path + ": " + std::to_string(got) + " of " + std::to_string(size) + " bytes";
      bytes.clear();
      return false;
    }
    return true;
  }
  // A size of -1 (a stream that cannot tell) reads to the end in chunks.
  uint8_t chunk[64 * 1024];
  for (;;) {
    size_t got = StreamRead(rw, chunk, sizeof chunk);
    if (got == 0) break;
    if (int64_t(bytes.size() + got) > kMaxFileBytes) {
      CloseStream(rw);
      error = "cannot read " + path + ": larger than 512 MiB";
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // A read returns 0 both at the end and on an error; a short file is told by its size.
  const bool shortRead = size >= 0 && int64_t(bytes.size()) != size;
  CloseStream(rw);
  if (shortRead) {
    error = "cannot read " + path + ": " + std::to_string(bytes.size()) + " of " + std::to_string(size) + " bytes";
    return false;
  }
  return true;
}

}  // namespace kelvo
