// Meshes: vertex data on the CPU, uploaded to the GPU when first drawn after a change, the
// procedural builders of the low-poly look, and mesh combining.
//
// Winding: a triangle's front is the side from which its corners run clockwise, so that
// Cross(b - a, c - a) is its outward normal in the engine's left-handed space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/core/math.h"
#include "engine/render/gpu_handles.h"

namespace kelvo {

struct Bounds {
  Vector3 min{}, max{};
  Vector3 center() const { return (min + max) * 0.5f; }
  Vector3 size() const { return max - min; }
};

class Mesh;
struct CombineInstance {
  std::shared_ptr<const Mesh> mesh;
  glm::mat4 transform{1.0f};  // mesh space -> combined mesh space
  // Multiplies the vertex colours (white when the mesh has none), so one material can carry
  // many coloured parts.
  Color color = Color::white();
};

class Mesh {
 public:
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;   // one per vertex, or empty (treated as +y)
  std::vector<Vector2> uv;        // one per vertex, or empty
  std::vector<Color> colors;      // one per vertex, or empty (white)
  std::vector<uint32_t> triangles;  // three indices per triangle

  // Call after editing the arrays so that the next draw uploads them again.
  void MarkModified() { ++version_; }
  uint64_t version() const { return version_; }
  int vertexCount() const { return static_cast<int>(vertices.size()); }
  int triangleCount() const { return static_cast<int>(triangles.size() / 3); }
  void Clear();
  // Smooth normals: the area-weighted face normals around each shared vertex.
  void RecalculateNormals();
  // Axis-aligned box around the vertices (cached until the next MarkModified).
  Bounds bounds() const;
  // Splits shared vertices so every triangle has its own three with its face normal: the
  // faceted low-poly look.
  void MakeFlat();
  // Paints every vertex with `c` (adds the colour array).
  void SetColor(Color c);

  // Appends a triangle (a, b, c clockwise seen from its front) with its face normal.
  void AddTriangle(Vector3 a, Vector3 b, Vector3 c, Vector2 ua = {}, Vector2 ub = {}, Vector2 uc = {});
  // Appends a quad a-b-c-d (clockwise seen from its front) as two triangles with one normal.
  void AddQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d);

  // Procedural builders; all flat-shaded with UVs, centred on the origin unless told.
  static std::shared_ptr<Mesh> Box(Vector3 size = {1, 1, 1});
  // Upright along +y from -height/2 to +height/2, `segments` sides, capped.
  static std::shared_ptr<Mesh> Cylinder(float radius = 0.5f, float height = 1.0f, int segments = 12);
  // Upright cone along +y, base at -height/2.
  static std::shared_ptr<Mesh> Cone(float radius = 0.5f, float height = 1.0f, int segments = 12);
  // In the xz plane facing +y, `width` along x and `depth` along z, subdivided.
  static std::shared_ptr<Mesh> Plane(float width = 10.0f, float depth = 10.0f, int subdivisionsX = 1, int subdivisionsZ = 1);
  // A low-poly ball (icosahedron subdivided `subdivisions` times).
  static std::shared_ptr<Mesh> Sphere(float radius = 0.5f, int subdivisions = 1);
  // Sweeps a 2D profile (x across, y up, in the path's frame) along a path of points. The
  // frame at each point looks along the path with `up` as its up; `closedPath` joins the last
  // point back to the first; `closedProfile` joins the profile's last point to its first.
  // U runs across the profile (0..1), V along the path in metres.
  static std::shared_ptr<Mesh> Extrude(const std::vector<Vector2>& profile, const std::vector<Vector3>& path,
                                       bool closedPath = false, bool closedProfile = false,
                                       Vector3 up = Vector3::up());
  // Joins meshes into one (one draw call for many static parts).
  static std::shared_ptr<Mesh> Combine(const std::vector<CombineInstance>& parts);

  // GPU copy (renderer only).
  mutable detail::GpuMesh gpu;

 private:
  uint64_t version_ = 1;
  mutable Bounds cachedBounds_{};
  mutable uint64_t boundsVersion_ = 0;
};

}  // namespace kelvo
