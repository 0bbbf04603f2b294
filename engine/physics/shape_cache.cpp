#include "engine/physics/shape_cache.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <elf.h>
#include <link.h>
#include <unistd.h>
#endif

#include "engine/core/log.h"

namespace kelvo::detail {
namespace {

constexpr char kMagic[8] = {'K', 'V', 'S', 'H', 'A', 'P', 'E', '1'};
constexpr size_t kMemoryEntries = 16;
// Every build of the game writes its own entries; past this the oldest go (once a process).
constexpr uintmax_t kDiskBudgetBytes = 96u << 20;

// FNV-1a over 64-bit words (a track's mesh is a megabyte: bytewise would cost a millisecond).
struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, b + i, 8);
      h = (h ^ w) * 1099511628211ull;
      h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void value(const T& v) { bytes(&v, sizeof v); }
};

// The build ids of the program and of the Bullet it runs on: another build may build another
// tree from the same triangles, so its entries must not be shared. 0: unknown (no disk cache).
uint64_t CodeIdentity() {
  static const uint64_t identity = [] {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    struct Found {
      Fnv hash;
      bool program = false;
    } found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
          auto& f = *static_cast<Found*>(data);
          const bool program = !info->dlpi_name || !*info->dlpi_name;
          if (!program && !std::strstr(info->dlpi_name, "libBullet")) return 0;
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_NOTE) continue;
            const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
            const uint8_t* end = p + ph.p_memsz;
            while (p + sizeof(ElfW(Nhdr)) <= end) {
              const auto* n = reinterpret_cast<const ElfW(Nhdr)*>(p);
              const uint8_t* name = p + sizeof(ElfW(Nhdr));
              const uint8_t* desc = name + ((n->n_namesz + 3) & ~3u);
              if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                  desc + n->n_descsz <= end) {
                f.hash.bytes(desc, n->n_descsz);
                if (program) f.program = true;
              }
              p = desc + ((n->n_descsz + 3) & ~3u);
            }
          }
          return 0;
        },
        &found);
    return found.program ? (found.hash.h | 1) : 0;
#else
    return uint64_t{0};
#endif
  }();
  return identity;
}

// Everything an entry holds, in the order the file stores it.
struct Entry {
  uint64_t key = 0;
  std::vector<Vector3> vertices;   // the triangles it was built from (compared on use)
  std::vector<int32_t> indices;
  Vector3 scale;
  std::vector<uint8_t> bvh;        // Bullet's in-place serialisation
  struct Edge {
    int32_t key, flags;
    float v0v1, v1v2, v2v0;
  };
  std::vector<Edge> edges;         // the edge map's entries in its own order
};

bool SameMesh(const Entry& e, const TriangleMesh& mesh, Vector3 scale) {
  return e.vertices.size() == mesh.vertices.size() && e.indices.size() == mesh.indices.size() &&
         std::memcmp(&e.scale, &scale, sizeof scale) == 0 &&
         std::memcmp(e.vertices.data(), mesh.vertices.data(), mesh.vertices.size() * sizeof(Vector3)) == 0 &&
         std::memcmp(e.indices.data(), mesh.indices.data(), mesh.indices.size() * sizeof(int32_t)) == 0;
}

uint64_t KeyOf(const TriangleMesh& mesh, Vector3 scale) {
  Fnv f;
  f.bytes(kMagic, sizeof kMagic);
  f.bytes(mesh.vertices.data(), mesh.vertices.size() * sizeof(Vector3));
  f.bytes(mesh.indices.data(), mesh.indices.size() * sizeof(int32_t));
  f.value(scale);
  // The edge map's thresholds, as a fresh map has them.
  btTriangleInfoMap defaults;
  f.value(defaults.m_convexEpsilon);
  f.value(defaults.m_planarEpsilon);
  f.value(defaults.m_equalVertexThreshold);
  f.value(defaults.m_edgeDistanceThreshold);
  f.value(defaults.m_maxEdgeAngleThreshold);
  f.value(defaults.m_zeroAreaThreshold);
  f.value(CodeIdentity());
  return f.h;
}

std::mutex gMemoryLock;  // the service's verification workers build shapes on several threads
std::deque<std::shared_ptr<const Entry>> gMemory;
ShapeCacheStats gStats;

std::filesystem::path FileOf(const std::filesystem::path& dir, uint64_t key) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.shape", static_cast<unsigned long long>(key));
  return dir / name;
}

template <class T>
bool ReadPod(std::istream& in, T& v) { return bool(in.read(reinterpret_cast<char*>(&v), sizeof v)); }
template <class T>
bool ReadVec(std::istream& in, std::vector<T>& v, uint32_t n) {
  v.resize(n);
  return n == 0 || bool(in.read(reinterpret_cast<char*>(v.data()), std::streamsize(n * sizeof(T))));
}

std::shared_ptr<const Entry> ReadEntry(const std::filesystem::path& file, uint64_t key, uint64_t identity) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  char magic[8];
  uint64_t fileKey = 0, fileIdentity = 0;
  uint32_t vertices = 0, indices = 0, bvh = 0, edges = 0;
  auto e = std::make_shared<Entry>();
  if (!in.read(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !ReadPod(in, fileKey) || fileKey != key ||
      !ReadPod(in, fileIdentity) || fileIdentity != identity || !ReadPod(in, vertices) || !ReadPod(in, indices) ||
      !ReadPod(in, e->scale) || !ReadPod(in, bvh) || !ReadPod(in, edges))
    return nullptr;
  // Sizes beyond any track's are a damaged file, not something to allocate.
  if (vertices > (1u << 24) || indices > (1u << 26) || bvh > (1u << 28) || edges > (1u << 24)) return nullptr;
  if (!ReadVec(in, e->vertices, vertices) || !ReadVec(in, e->indices, indices) || !ReadVec(in, e->bvh, bvh) ||
      !ReadVec(in, e->edges, edges))
    return nullptr;
  e->key = key;
  return e;
}

void WriteEntry(const std::filesystem::path& dir, const Entry& e, uint64_t identity) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = FileOf(dir, e.key);
  // Written beside and renamed over: a reader in another process sees the old file or the new.
  std::filesystem::path tmp = file;
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  tmp += "." + std::to_string(::getpid()) + ".tmp";
#else
  tmp += ".tmp";
#endif
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;  // a read-only or missing cache only costs the next run a rebuild
    auto pod = [&](const auto& v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
    auto vec = [&](const auto& v) { out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(v[0]))); };
    out.write(kMagic, 8);
    pod(e.key);
    pod(identity);
    pod(uint32_t(e.vertices.size()));
    pod(uint32_t(e.indices.size()));
    pod(e.scale);
    pod(uint32_t(e.bvh.size()));
    pod(uint32_t(e.edges.size()));
    vec(e.vertices);
    vec(e.indices);
    vec(e.bvh);
    vec(e.edges);
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) std::filesystem::remove(tmp, ec);
}

// Keeps the directory within its budget, oldest entries first; once per process.
void TrimDirectory(const std::filesystem::path& dir) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::error_code ec;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    uintmax_t total = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().extension() != ".shape") continue;
      uintmax_t size = e.file_size(ec);
      if (ec) continue;
      total += size;
      files.emplace_back(e.last_write_time(ec), e.path());
    }
    if (total <= kDiskBudgetBytes) return;
    std::sort(files.begin(), files.end());
    for (const auto& [time, path] : files) {
      if (total <= kDiskBudgetBytes * 3 / 4) break;
      uintmax_t size = std::filesystem::file_size(path, ec);
      if (!ec && std::filesystem::remove(path, ec)) total -= size;
    }
  });
}

std::unique_ptr<btTriangleIndexVertexArray> Interface(const TriangleMesh& m) {
  return std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(m.indices.size() / 3), const_cast<int*>(m.indices.data()), static_cast<int>(3 * sizeof(int32_t)),
      static_cast<int>(m.vertices.size()), const_cast<btScalar*>(reinterpret_cast<const btScalar*>(m.vertices.data())),
      static_cast<int>(sizeof(Vector3)));
}

bool Unit(Vector3 s) { return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f; }

// The shape from an entry, or an empty result when Bullet refuses its BVH.
BuiltMesh FromEntry(const TriangleMesh& m, const Entry& e) {
  BuiltMesh b;
  b.bvhStorage = std::make_shared<std::vector<uint8_t>>(e.bvh.size() + 16);
  auto addr = reinterpret_cast<uintptr_t>(b.bvhStorage->data());
  void* aligned = b.bvhStorage->data() + ((16 - addr % 16) % 16);
  std::memcpy(aligned, e.bvh.data(), e.bvh.size());
  btOptimizedBvh* bvh = btOptimizedBvh::deSerializeInPlace(aligned, unsigned(e.bvh.size()), false);
  if (!bvh) return {};
  b.mesh = Interface(m);
  b.shape = std::make_unique<btBvhTriangleMeshShape>(b.mesh.get(), true, false);
  b.shape->setOptimizedBvh(bvh, btVector3(e.scale.x, e.scale.y, e.scale.z));
  b.edges = std::make_unique<btTriangleInfoMap>();
  for (const Entry::Edge& edge : e.edges) {
    btTriangleInfo info;
    info.m_flags = edge.flags;
    info.m_edgeV0V1Angle = edge.v0v1;
    info.m_edgeV1V2Angle = edge.v1v2;
    info.m_edgeV2V0Angle = edge.v2v0;
    b.edges->insert(btHashInt(edge.key), info);
  }
  b.shape->setTriangleInfoMap(b.edges.get());
  return b;
}

}  // namespace

ShapeCacheStats& ShapeCacheCounters() { return gStats; }

void ClearShapeMemoryCache() {
  std::lock_guard lock(gMemoryLock);
  gMemory.clear();
}

BuiltMesh BuildMeshShape(const TriangleMesh& m, Vector3 scale, const std::filesystem::path& cacheDir) {
  const uint64_t key = KeyOf(m, scale);
  std::shared_ptr<const Entry> entry;
  {
    std::lock_guard lock(gMemoryLock);
    for (const auto& e : gMemory)
      if (e->key == key && SameMesh(*e, m, scale)) entry = e;
  }
  if (entry) {
    if (BuiltMesh b = FromEntry(m, *entry); b.shape) {
      std::lock_guard lock(gMemoryLock);
      ++gStats.fromMemory;
      return b;
    }
  }
  const uint64_t identity = CodeIdentity();
  const bool disk = !cacheDir.empty() && identity != 0;
  if (disk) {
    entry = ReadEntry(FileOf(cacheDir, key), key, identity);
    if (entry && SameMesh(*entry, m, scale)) {
      if (BuiltMesh b = FromEntry(m, *entry); b.shape) {
        std::lock_guard lock(gMemoryLock);
        ++gStats.fromDisk;
        gMemory.push_back(entry);
        if (gMemory.size() > kMemoryEntries) gMemory.pop_front();
        return b;
      }
    }
  }

  BuiltMesh b;
  b.mesh = Interface(m);
  b.shape = std::make_unique<btBvhTriangleMeshShape>(b.mesh.get(), true);
  if (!Unit(scale)) b.shape->setLocalScaling(btVector3(scale.x, scale.y, scale.z));
  b.edges = std::make_unique<btTriangleInfoMap>();
  btGenerateInternalEdgeInfo(b.shape.get(), b.edges.get());  // after scaling: it reads the scaled mesh

  auto built = std::make_shared<Entry>();
  built->key = key;
  built->vertices = m.vertices;
  built->indices = m.indices;
  built->scale = scale;
  const btOptimizedBvh* bvh = b.shape->getOptimizedBvh();
  const unsigned size = bvh->calculateSerializeBufferSize();
  std::vector<uint8_t> scratch(size + 16);
  auto addr = reinterpret_cast<uintptr_t>(scratch.data());
  uint8_t* aligned = scratch.data() + ((16 - addr % 16) % 16);
  if (bvh->serializeInPlace(aligned, size, false)) {
    built->bvh.assign(aligned, aligned + size);
    built->edges.reserve(size_t(b.edges->size()));
    for (int i = 0; i < b.edges->size(); ++i) {
      const btTriangleInfo& info = *b.edges->getAtIndex(i);
      built->edges.push_back({b.edges->getKeyAtIndex(i).getUid1(), info.m_flags, info.m_edgeV0V1Angle,
                              info.m_edgeV1V2Angle, info.m_edgeV2V0Angle});
    }
    if (disk) {
      WriteEntry(cacheDir, *built, identity);
      TrimDirectory(cacheDir);
    }
    std::lock_guard lock(gMemoryLock);
    gMemory.push_back(std::move(built));
    if (gMemory.size() > kMemoryEntries) gMemory.pop_front();
  }
  std::lock_guard lock(gMemoryLock);
  ++gStats.built;
  return b;
}

}  // namespace kelvo::detail
