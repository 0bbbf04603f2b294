// Internal to engine/physics: the built collision data of triangle meshes (Bullet's BVH and the
// internal-edge map), kept so that a mesh seen before is not built again: in memory for the
// life of the process, and on disk under the engine's cache directory between runs.
//
// An entry is keyed by everything the build reads: the triangles, the scale, the edge map's
// thresholds and the identity of the code that built it (the program's and Bullet's build ids),
// so a changed track, another scale or another build of the physics never gets a stale tree.
// Loaded data is what a fresh build gives, bit for bit: the BVH comes back through Bullet's own
// in-place serialisation, the edge map entry by entry.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/physics/collider.h"

struct btTriangleInfoMap;

namespace kelvo::detail {

// The built form of one mesh shape: the shape (which refers to `mesh`), its edge map and, when
// loaded from the cache, the buffer its BVH lives in.
struct BuiltMesh {
  std::unique_ptr<btTriangleIndexVertexArray> mesh;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  std::unique_ptr<btTriangleInfoMap> edges;
  std::shared_ptr<std::vector<uint8_t>> bvhStorage;  // Bullet's BVH in place, 16-byte aligned
};

// Builds the shape of `mesh` at `scale` (each component > 0), or takes it from the cache.
// `cacheDir` empty: the memory cache only.
BuiltMesh BuildMeshShape(const TriangleMesh& mesh, Vector3 scale, const std::filesystem::path& cacheDir);

// Counters for tests and benchmarks.
struct ShapeCacheStats {
  int built = 0;       // built by Bullet
  int fromMemory = 0;  // copied from the memory cache
  int fromDisk = 0;    // read from the cache directory
};
ShapeCacheStats& ShapeCacheCounters();
// Forgets the memory cache (tests).
void ClearShapeMemoryCache();

}  // namespace kelvo::detail
