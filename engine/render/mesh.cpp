/*
 * Builds and edits triangle meshes on the CPU: basic shapes, extrusions and merged copies. The
 * winding decides the front: the cross product of b - a and c - a points out of the visible side.
 * AddTriangle and AddQuad give each face its own vertices and one normal, so shapes built from
 * them look faceted. Box, Cylinder, Cone, Plane and Sphere pass a rough outward direction to
 * QuadFacing or TriangleFacing, which turn the face if needed, while Extrude relies on the order
 * of its profile.
 */
#include "engine/render/mesh.h"

#include <array>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_inverse.hpp>

#include "engine/core/log.h"

namespace kelvo {
namespace {
// For (0,0,0), (0,0,1), (1,0,1) this gives +y; listing the last two the other way round gives -y.
Vector3 FaceNormal(Vector3 a, Vector3 b, Vector3 c) { return Vector3::Cross(b - a, c - a).normalized(); }

// Appends quad a-b-c-d so that its front faces `outward`, whatever order it was listed in.
void QuadFacing(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 outward) {
  // Just the sign of the dot product counts, so outward may be approximate and of any length.
  // AddQuad hands out texture coordinates by position in the list, so reversing the corners also
  // mirrors u while v stays the same.
  if (Vector3::Dot(Vector3::Cross(b - a, c - a), outward) < 0.0f)
    m.AddQuad(d, c, b, a);
  else
    m.AddQuad(a, b, c, d);
}
void TriangleFacing(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 outward) {
  // Swapping b and c swaps their coordinates too, so each corner keeps the same texture point
  // either way.
  if (Vector3::Dot(Vector3::Cross(b - a, c - a), outward) < 0.0f)
    m.AddTriangle(a, c, b, {0, 0}, {1, 1}, {1, 0});
  else
    m.AddTriangle(a, b, c, {0, 0}, {1, 0}, {1, 1});
}
}  // namespace

// The vectors keep their capacity, so a mesh rebuilt each frame can reuse its memory. The name is
// left as it is.
void Mesh::Clear() {
  vertices.clear();
  normals.clear();
  uv.clear();
  colors.clear();
  triangles.clear();
  MarkModified();
}

void Mesh::AddTriangle(Vector3 a, Vector3 b, Vector3 c, Vector2 ua, Vector2 ub, Vector2 uc) {
  const auto base = static_cast<uint32_t>(vertices.size());
  Vector3 n = FaceNormal(a, b, c);
  vertices.insert(vertices.end(), {a, b, c});
  normals.insert(normals.end(), {n, n, n});
  uv.insert(uv.end(), {ua, ub, uc});
  // Colours are either absent or one per vertex. White is added once the mesh has colours, to keep
  // the two arrays the same length.
  if (!colors.empty()) colors.insert(colors.end(), 3, Color::white());
  triangles.insert(triangles.end(), {base, base + 1, base + 2});
  MarkModified();
}

void Mesh::AddQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
  const auto base = static_cast<uint32_t>(vertices.size());
  // The normal comes from the first three corners and is used for all four, so d should lie in
  // their plane. The quad is split along a-c.
  Vector3 n = FaceNormal(a, b, c);
  vertices.insert(vertices.end(), {a, b, c, d});
  normals.insert(normals.end(), {n, n, n, n});
  uv.insert(uv.end(), {Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0)});
  if (!colors.empty()) colors.insert(colors.end(), 4, Color::white());
  triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  MarkModified();
}

void Mesh::RecalculateNormals() {
  normals.assign(vertices.size(), Vector3{});
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    uint32_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
    if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
    // Left unnormalised on purpose: its length is twice the triangle's area, so large faces weigh
    // more in the average. Smoothing happens just between triangles that share a vertex index.
    Vector3 n = Vector3::Cross(vertices[i1] - vertices[i0], vertices[i2] - vertices[i0]);
    normals[i0] += n;
    normals[i1] += n;
    normals[i2] += n;
  }
  // Vertices without a usable face, such as unused ones, point up instead of keeping a zero
  // normal.
  for (auto& n : normals) n = n.sqrMagnitude() > 0 ? n.normalized() : Vector3::up();
  MarkModified();
}

Bounds Mesh::bounds() const {
  // The box is cached per version_, so vertices changed without a new version still return the old
  // one.
  if (boundsVersion_ == version_) return cachedBounds_;
  boundsVersion_ = version_;
  if (vertices.empty()) return cachedBounds_ = {};
  // Starting from the first vertex, not from zero, keeps the origin out of the box when the mesh
  // lies elsewhere.
  Bounds b{vertices[0], vertices[0]};
  for (const auto& v : vertices) {
    b.min = {std::min(b.min.x, v.x), std::min(b.min.y, v.y), std::min(b.min.z, v.z)};
    b.max = {std::max(b.max.x, v.x), std::max(b.max.y, v.y), std::max(b.max.z, v.z)};
  }
  return cachedBounds_ = b;
}

// Splits shared vertices so each triangle has three of its own with its face normal: a cube of 8
// vertices and 12 triangles ends with 36 vertices. The result is collected in a second mesh
// because the old arrays are still read by index.
void Mesh::MakeFlat() {
  Mesh flat;
  // An array that does not match the vertex count cannot be indexed by vertex: uv is then filled
  // with default values and colours are dropped.
  const bool hasUv = uv.size() == vertices.size();
  const bool hasColor = colors.size() == vertices.size();
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    uint32_t i[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
    if (i[0] >= vertices.size() || i[1] >= vertices.size() || i[2] >= vertices.size()) continue;
    Vector3 n = FaceNormal(vertices[i[0]], vertices[i[1]], vertices[i[2]]);
    for (uint32_t k : i) {
      flat.triangles.push_back(static_cast<uint32_t>(flat.vertices.size()));
      flat.vertices.push_back(vertices[k]);
      flat.normals.push_back(n);
      flat.uv.push_back(hasUv ? uv[k] : Vector2{});
      if (hasColor) flat.colors.push_back(colors[k]);
    }
  }
  vertices = std::move(flat.vertices);
  normals = std::move(flat.normals);
  uv = std::move(flat.uv);
  colors = std::move(flat.colors);
  triangles = std::move(flat.triangles);
  MarkModified();
}

void Mesh::SetColor(Color c) {
  // Covers the vertices present now. On an empty mesh colors stays empty, so faces added later get
  // no colour either.
  colors.assign(vertices.size(), c);
  MarkModified();
}

std::shared_ptr<Mesh> Mesh::Box(Vector3 size) {
  auto m = std::make_shared<Mesh>();
  m->name = "Box";
  Vector3 h = size * 0.5f;
  for (int axis = 0; axis < 3; ++axis) {
    for (float s : {-1.0f, 1.0f}) {
      Vector3 n{};
      n[axis] = s;
      // The two other axes span the face. For axis 0 and size (2, 4, 6), u is 1 and v is 2, du is
      // (0, 2, 0), dv is (0, 0, 3), and the +x face has its corners at (1, ±2, ±3).
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      Vector3 du{}, dv{};
      du[u] = h[u];
      dv[v] = h[v];
      Vector3 c{};
      c[axis] = s * h[axis];
      // Both signs list their corners in the same order, which suits one of the two opposite
      // faces; QuadFacing turns the other.
      QuadFacing(*m, c - du - dv, c - du + dv, c + du + dv, c + du - dv, n);
    }
  }
  return m;
}

std::shared_ptr<Mesh> Mesh::Cylinder(float radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  m->name = "Cylinder";
  // Fewer than three sides would enclose no volume.
  segments = std::max(segments, 3);
  float y0 = -height * 0.5f, y1 = height * 0.5f;
  for (int i = 0; i < segments; ++i) {
    float a0 = 2.0f * Mathf::PI * static_cast<float>(i) / static_cast<float>(segments);
    float a1 = 2.0f * Mathf::PI * static_cast<float>(i + 1) / static_cast<float>(segments);
    Vector3 p0(std::cos(a0) * radius, 0, std::sin(a0) * radius), p1(std::cos(a1) * radius, 0, std::sin(a1) * radius);
    // Taken at height zero, so the outward direction is horizontal. With four segments the first
    // side runs from (r, 0, 0) to (0, 0, r) and faces (0.707, 0, 0.707).
    Vector3 mid = ((p0 + p1) * 0.5f).normalized();
    QuadFacing(*m, p0 + Vector3(0, y0, 0), p0 + Vector3(0, y1, 0), p1 + Vector3(0, y1, 0), p1 + Vector3(0, y0, 0), mid);
    // The caps are fans around a centre point, one triangle per segment for the top and one for
    // the bottom.
    TriangleFacing(*m, Vector3(0, y1, 0), p0 + Vector3(0, y1, 0), p1 + Vector3(0, y1, 0), Vector3::up());
    TriangleFacing(*m, Vector3(0, y0, 0), p0 + Vector3(0, y0, 0), p1 + Vector3(0, y0, 0), Vector3::down());
  }
  return m;
}

std::shared_ptr<Mesh> Mesh::Cone(float radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  m->name = "Cone";
  segments = std::max(segments, 3);
  float y0 = -height * 0.5f;
  Vector3 apex(0, height * 0.5f, 0);
  for (int i = 0; i < segments; ++i) {
    float a0 = 2.0f * Mathf::PI * static_cast<float>(i) / static_cast<float>(segments);
    float a1 = 2.0f * Mathf::PI * static_cast<float>(i + 1) / static_cast<float>(segments);
    Vector3 p0(std::cos(a0) * radius, y0, std::sin(a0) * radius), p1(std::cos(a1) * radius, y0, std::sin(a1) * radius);
    Vector3 out = (p0 + p1) * 0.5f;
    out.y = 0;
    // The slope tilts the outward direction up by radius / height; a cone as high as its radius
    // leans 45 degrees. The lower bound on height avoids dividing by zero.
    TriangleFacing(*m, apex, p0, p1, out.normalized() + Vector3(0, radius / std::max(height, 1e-3f), 0));
    TriangleFacing(*m, Vector3(0, y0, 0), p0, p1, Vector3::down());
  }
  return m;
}

std::shared_ptr<Mesh> Mesh::Plane(float width, float depth, int subdivisionsX, int subdivisionsZ) {
  auto m = std::make_shared<Mesh>();
  m->name = "Plane";
  int nx = std::max(subdivisionsX, 1), nz = std::max(subdivisionsZ, 1);
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < nz; ++j) {
      auto p = [&](int a, int b) {
        return Vector3(-width * 0.5f + width * static_cast<float>(a) / static_cast<float>(nx), 0,
                       -depth * 0.5f + depth * static_cast<float>(b) / static_cast<float>(nz));
      };
      // AddQuad maps the whole texture onto each cell, so the new entries are overwritten to
      // spread it once over the plane. They are worked out from positions because QuadFacing may
      // have reordered the corners: with width 10, x = -5 gives 0 and x = 5 gives 1.
      size_t first = m->uv.size();
      QuadFacing(*m, p(i, j), p(i, j + 1), p(i + 1, j + 1), p(i + 1, j), Vector3::up());
      for (size_t k = first; k < m->vertices.size(); ++k)
        m->uv[k] = Vector2(m->vertices[k].x / width + 0.5f, m->vertices[k].z / depth + 0.5f);
    }
  }
  return m;
}

std::shared_ptr<Mesh> Mesh::Sphere(float radius, int subdivisions) {
  // The golden ratio, which places the twelve points below at the corners of a regular
  // icosahedron.
  const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
  std::vector<Vector3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (auto& p : v) p = p.normalized();
  std::vector<std::array<uint32_t, 3>> f = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11},
                                            {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                            {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9},
                                            {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
  // Each pass turns one triangle into four, so the count is 20, 80, 320 and so on; the cap of 4
  // passes stops at 5120.
  for (int s = 0; s < std::clamp(subdivisions, 0, 4); ++s) {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> mids;
    auto mid = [&](uint32_t a, uint32_t b) {
      // Two neighbouring triangles name their common edge in opposite directions. Sorting the pair
      // makes (3, 7) and (7, 3) find the same midpoint.
      auto key = std::minmax(a, b);
      auto it = mids.find(key);
      if (it != mids.end()) return it->second;
      // The middle of an edge lies inside the sphere, so it is pushed back out to unit length.
      v.push_back(((v[a] + v[b]) * 0.5f).normalized());
      return mids[key] = static_cast<uint32_t>(v.size() - 1);
    };
    std::vector<std::array<uint32_t, 3>> next;
    for (auto& tri : f) {
      uint32_t a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
      // Three corner triangles and the one in the middle, all with the winding of their parent.
      next.push_back({tri[0], a, c});
      next.push_back({tri[1], b, a});
      next.push_back({tri[2], c, b});
      next.push_back({a, b, c});
    }
    f = std::move(next);
  }
  auto m = std::make_shared<Mesh>();
  m->name = "Sphere";
  for (auto& tri : f) {
    Vector3 a = v[tri[0]] * radius, b = v[tri[1]] * radius, c = v[tri[2]] * radius;
    // The sphere is centred on the origin, so the sum of the corners points outwards.
    TriangleFacing(*m, a, b, c, a + b + c);
  }
  return m;
}

std::shared_ptr<Mesh> Mesh::Extrude(const std::vector<Vector2>& profile, const std::vector<Vector3>& path,
                                    bool closedPath, bool closedProfile, Vector3 up) {
  auto m = std::make_shared<Mesh>();
  m->name = "Extrusion";
  // Too little input gives an empty mesh, not null, so the caller can still use the result.
  if (profile.size() < 2 || path.size() < 2) {
    KLOG_WARN("Mesh::Extrude needs two profile points and two path points (got %zu and %zu)", profile.size(), path.size());
    return m;
  }
  const size_t n = path.size();
  std::vector<Vector3> right(n), localUp(n);
  std::vector<float> along(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    // A closed path wraps around for its neighbours, so the first and last cross-sections line up;
    // an open path uses the end point itself.
    Vector3 prev = (i > 0) ? path[i - 1] : (closedPath ? path[n - 1] : path[i]);
    Vector3 next = (i + 1 < n) ? path[i + 1] : (closedPath ? path[0] : path[i]);
    Vector3 fwd = (next - prev).normalized();
    if (fwd.sqrMagnitude() == 0) fwd = Vector3::forward();
    // Each cross-section is built from the same up vector and not from the one before it, so no
    // twist builds up. With up +y and a path along +z, profile x runs along +x and profile y along
    // +y.
    Vector3 r = Vector3::Cross(up, fwd).normalized();
    // A path running parallel to up leaves no sideways direction, so world right is used.
    if (r.sqrMagnitude() == 0) r = Vector3::right();
    right[i] = r;
    localUp[i] = Vector3::Cross(fwd, r);
    if (i > 0) along[i] = along[i - 1] + Vector3::Distance(path[i - 1], path[i]);
  }
  std::vector<float> across(profile.size(), 0.0f);
  for (size_t j = 1; j < profile.size(); ++j)
    across[j] = across[j - 1] + Vector2::Distance(profile[j - 1], profile[j]);
  // The lower bound avoids dividing by zero when all the profile points coincide.
  const float profileLength = std::max(across.back(), 1e-6f);
  auto P = [&](size_t i, size_t j) { return path[i] + right[i] * profile[j].x + localUp[i] * profile[j].y; };
  const size_t segs = closedPath ? n : n - 1;
  const size_t edges = closedProfile ? profile.size() : profile.size() - 1;
  for (size_t i = 0; i < segs; ++i) {
    size_t i1 = (i + 1) % n;
    // The closing segment continues the distance and does not fall back to 0. A square path with
    // sides of 2 has 0, 2, 4 and 6, and its last segment runs from 6 to 8.
    float v0 = along[i], v1 = (i1 == 0) ? along[i] + Vector3::Distance(path[i], path[0]) : along[i1];
    for (size_t j = 0; j < edges; ++j) {
      size_t j1 = (j + 1) % profile.size();
      size_t first = m->vertices.size();
      // The front depends on the profile's order: one running from (-1, 0) to (1, 0) faces the
      // local up side, and the reverse order faces down.
      m->AddQuad(P(i, j), P(i1, j), P(i1, j1), P(i, j1));
      float u0 = across[j] / profileLength, u1 = (j1 == 0) ? 1.0f : across[j1] / profileLength;
      // AddQuad stores the corners in the order given, so these four entries match its arguments.
      m->uv[first] = {u0, v0};
      m->uv[first + 1] = {u0, v1};
      m->uv[first + 2] = {u1, v1};
      m->uv[first + 3] = {u1, v0};
    }
  }
  return m;
}

std::shared_ptr<Mesh> Mesh::Combine(const std::vector<CombineInstance>& parts) {
  auto out = std::make_shared<Mesh>();
  out->name = "Combined";
  for (const auto& part : parts) {
    if (!part.mesh) continue;
    const Mesh& src = *part.mesh;
    const auto base = static_cast<uint32_t>(out->vertices.size());
    // The inverse transpose keeps normals perpendicular under uneven scaling: stretching x by 2
    // turns the direction (1, 1, 0) into (0.5, 1, 0) before it is normalised. The transform must
    // be invertible.
    glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(part.transform));
    for (size_t k = 0; k < src.vertices.size(); ++k) {
      out->vertices.push_back(Vector3(glm::vec3(part.transform * glm::vec4(src.vertices[k].glm(), 1.0f))));
      // Missing normals, uv and colours get defaults, so the combined arrays have one entry per
      // vertex even when the parts differ in what they carry.
      Vector3 n = k < src.normals.size() ? src.normals[k] : Vector3::up();
      out->normals.push_back(Vector3(glm::normalize(normalMatrix * n.glm())));
      out->uv.push_back(k < src.uv.size() ? src.uv[k] : Vector2{});
      Color c = k < src.colors.size() ? src.colors[k] : Color::white();
      out->colors.push_back(c * part.color);
    }
    // A mirroring transform turns the winding inside out; swap to keep fronts outside.
    const bool mirrored = glm::determinant(glm::mat3(part.transform)) < 0.0f;
    for (size_t t = 0; t + 2 < src.triangles.size(); t += 3) {
      uint32_t a = src.triangles[t], b = src.triangles[t + 1], c = src.triangles[t + 2];
      // Checked against the source mesh before base is added; a bad index could otherwise land on
      // a vertex of another part.
      if (a >= src.vertices.size() || b >= src.vertices.size() || c >= src.vertices.size()) continue;
      if (mirrored) std::swap(b, c);
      // Indices shift by the vertices already present: after a first part of 24 vertices, index 0
      // of the second becomes 24.
      out->triangles.insert(out->triangles.end(), {base + a, base + b, base + c});
    }
  }
  out->MarkModified();
  return out;
}

}  // namespace kelvo
