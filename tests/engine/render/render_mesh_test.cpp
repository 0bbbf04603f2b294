// Mesh builders, combining and camera maths (no GL needed).
#include <gtest/gtest.h>

#include <functional>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/core.h"
#include "engine/render/render.h"

namespace kelvo {
namespace {

// Every triangle's front must face away from the mesh centre (closed convex builders) and
// agree with its stored normal.
void ExpectOutwardFacing(const Mesh& m) {
  // The loop below reads vertices and normals through the same indices, so the sizes must match
  // first. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(m.triangles.size() % 3, 0u);
  ASSERT_EQ(m.normals.size(), m.vertices.size());
  ASSERT_EQ(m.uv.size(), m.vertices.size());
  Vector3 c = m.bounds().center();
  for (size_t t = 0; t < m.triangles.size(); t += 3) {
    Vector3 a = m.vertices[m.triangles[t]], b = m.vertices[m.triangles[t + 1]], d = m.vertices[m.triangles[t + 2]];
    // The cross product follows the winding order: swapping two indices of a triangle flips its
    // sign and fails the check below.
    Vector3 n = Vector3::Cross(b - a, d - a);
    Vector3 centroid = (a + b + d) / 3.0f;
    EXPECT_GT(Vector3::Dot(n, centroid - c), 0.0f) << "triangle " << t / 3 << " faces inwards";
    // The first corner's normal stands for the triangle. 0.99 allows about 8 degrees, while a
    // normal averaged over an icosahedron's corner would lean about 37 degrees from the face.
    EXPECT_GT(Vector3::Dot(n.normalized(), m.normals[m.triangles[t]]), 0.99f);
  }
}

TEST(MeshBuilders, ClosedShapesFaceOutwardsWithFlatNormals) {
  // The counts follow from the shapes. A box has 6 faces of 2 triangles; a cylinder has 2 per side
  // plus 1 per side in each cap, so 8 * 4; a cone has 1 per side plus 1 in its base. Each sphere
  // subdivision splits a triangle into 4, so 20 becomes 80.
  const struct {
    const char* name;
    std::function<std::shared_ptr<Mesh>()> make;
    int triangles;
  } cases[] = {
      {"box", [] { return Mesh::Box({2, 1, 3}); }, 12},
      {"cylinder", [] { return Mesh::Cylinder(0.5f, 2, 8); }, 8 * 4},
      {"cone", [] { return Mesh::Cone(0.5f, 1, 6); }, 6 * 2},
      {"sphere", [] { return Mesh::Sphere(1, 1); }, 80},
      {"icosahedron", [] { return Mesh::Sphere(1, 0); }, 20},
  };
  for (const auto& c : cases) {
    // Names the shape in failures, including those reported from inside the helper.
    SCOPED_TRACE(c.name);
    auto m = c.make();
    EXPECT_EQ(m->triangleCount(), c.triangles);
    ExpectOutwardFacing(*m);
  }
  Bounds b = Mesh::Box({2, 1, 3})->bounds();
  EXPECT_EQ(b.size(), Vector3(2, 1, 3));
}

TEST(MeshBuilders, PlaneFacesUpAndSpansItsSize) {
  // The size is 10 along x and 4 along z, cut into 5 x 2 cells of two triangles each, 20 in all.
  auto m = Mesh::Plane(10, 4, 5, 2);
  EXPECT_EQ(m->triangleCount(), 5 * 2 * 2);
  for (auto n : m->normals) EXPECT_EQ(n, Vector3::up());
  EXPECT_EQ(m->bounds().size(), Vector3(10, 0, 4));
}

TEST(MeshBuilders, ExtrudedRoadFacesUpWithMetresAlongV) {
  std::vector<Vector3> path = {{0, 0, 0}, {0, 0, 10}, {5, 0, 15}};
  auto road = Mesh::Extrude({{-3, 0}, {3, 0}}, path);
  EXPECT_EQ(road->triangleCount(), 2 * 2);
  for (auto n : road->normals) EXPECT_GT(n.y, 0.99f);
  float maxV = 0;
  for (auto uv : road->uv) maxV = std::max(maxV, uv.y);
  // V grows with the distance along the path: 10 for the straight part, then a diagonal of (5, 5)
  // with length sqrt(50), about 17.07 in all.
  EXPECT_NEAR(maxV, 10.0f + std::sqrt(50.0f), 1e-4f);
  // The profile lies across the path: 6 m wide at the start.
  EXPECT_NEAR(road->bounds().min.x, -3, 1e-4f);
  // A closed square profile along a closed loop makes a tube of 4 x 4 quads.
  auto tube = Mesh::Extrude({{-1, 1}, {1, 1}, {1, -1}, {-1, -1}}, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, true, true);
  EXPECT_EQ(tube->triangleCount(), 4 * 4 * 2);
  // Too few points is an empty mesh, not a crash.
  EXPECT_EQ(Mesh::Extrude({{0, 0}}, path)->triangleCount(), 0);
}

TEST(MeshBuilders, CombineAppliesTransformsColoursAndKeepsMirroredPartsOutward) {
  auto box = Mesh::Box();
  std::vector<CombineInstance> parts;
  parts.push_back({box, glm::translate(glm::mat4(1), glm::vec3(5, 0, 0)), Color::red()});
  // A negative scale on one axis mirrors the box and reverses its winding. Combine has to turn the
  // index order round again, or these triangles would face inwards.
  parts.push_back({box, glm::scale(glm::mat4(1), glm::vec3(-1, 1, 1)), Color::green()});
  parts.push_back({nullptr, glm::mat4(1), Color::white()});  // skipped
  auto m = Mesh::Combine(parts);
  EXPECT_EQ(m->vertexCount(), 2 * box->vertexCount());
  EXPECT_EQ(m->triangleCount(), 2 * box->triangleCount());
  // The default box reaches 0.5 from its centre, so moved to x = 5 it ends at 5.5.
  EXPECT_NEAR(m->bounds().max.x, 5.5f, 1e-5f);
  EXPECT_EQ(m->colors.front(), Color::red());
  EXPECT_EQ(m->colors.back(), Color::green());
  // The mirrored box's triangles still face away from its centre (the origin).
  for (size_t t = static_cast<size_t>(box->triangleCount()) * 3; t < m->triangles.size(); t += 3) {
    // This box is centred on the origin, so a triangle's centroid is itself the outward direction.
    // That would not hold for the first box, which the loop therefore skips.
    Vector3 a = m->vertices[m->triangles[t]], b = m->vertices[m->triangles[t + 1]], c = m->vertices[m->triangles[t + 2]];
    EXPECT_GT(Vector3::Dot(Vector3::Cross(b - a, c - a), (a + b + c) / 3.0f), 0.0f);
  }
}

TEST(MeshBuilders, MakeFlatSplitsSharedVertices) {
  Mesh m;
  m.vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  // The two valid triangles share the edge 0-1 but lie in the planes z = 0 and x = 0. Split apart
  // they need 3 vertices each, so 6; the stray triangle adds none. Vertices 0 to 2 then belong to
  // the first and 3 to 5 to the second.
  m.triangles = {0, 1, 2, 0, 3, 1, 7, 7, 7};  // the last triangle points past the vertices
  m.RecalculateNormals();
  m.MakeFlat();
  EXPECT_EQ(m.vertexCount(), 6);
  EXPECT_EQ(m.normals[0], m.normals[1]);
  EXPECT_NE(m.normals[0], m.normals[3]);
}

TEST(Textures, PixelsRunFromTheBottomLeftAndMissingFilesAreNull) {
  Texture2D t(4, 2, Color::black());
  t.SetPixel(0, 0, Color::red());
  t.SetPixel(9, 9, Color::green());  // outside: ignored
  EXPECT_EQ(t.GetPixel(0, 0), Color::red());
  // The first stored byte is the red channel of the bottom-left pixel, with 1.0 kept as 255.
  EXPECT_EQ(t.pixels()[0], 255);
  EXPECT_EQ(Texture2D::Load("/nonexistent/image.png"), nullptr);
  auto g = Texture2D::VerticalGradient(Color::white(), Color::black(), 8);
  EXPECT_GT(g->GetPixel(0, 7).r, g->GetPixel(0, 0).r);
}

// Boots a 1280 x 720 engine with no render system. The camera is moved and turned about two axes,
// so a projection that ignored its position or rotation would not pass by chance.
class CameraMaths : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneManager::RegisterExtraScene("Cam", [](SceneBuildContext&) {});
    EngineConfig config;
    config.width = 1280;
    config.height = 720;
    engine_ = std::make_unique<Engine>(config);
    engine_->Boot("Cam");
    cam_ = GameObject::Create("Camera")->AddComponent<Camera>();
    cam_->transform().SetPosition({1, 2, 3});
    cam_->transform().SetRotation(Quaternion::Euler(20, 30, 0));
  }
  std::unique_ptr<Engine> engine_;
  Camera* cam_ = nullptr;
};

TEST_F(CameraMaths, ScreenCentreRayLooksForwardAndPointsRoundTrip) {
  Ray r = cam_->ScreenPointToRay({640, 360});
  EXPECT_GT(Vector3::Dot(r.direction, cam_->transform().forward()), 0.9999f);
  Vector3 world(4, 1, 12);
  // The z of the screen point carries the depth. It must go back in with x and y, since those two
  // alone only fix a ray.
  Vector3 s = cam_->WorldToScreenPoint(world);
  Vector3 back = cam_->ScreenToWorldPoint(s);
  EXPECT_NEAR(back.x, world.x, 1e-2f);
  EXPECT_NEAR(back.y, world.y, 1e-2f);
  EXPECT_NEAR(back.z, world.z, 1e-2f);
  // The switch has to take effect at once, as no frame runs before the next projection.
  cam_->orthographic = true;
  s = cam_->WorldToScreenPoint(world);
  back = cam_->ScreenToWorldPoint(s);
  EXPECT_NEAR(back.x, world.x, 1e-2f);
  EXPECT_EQ(Camera::main(), cam_);
}

}  // namespace
}  // namespace kelvo
