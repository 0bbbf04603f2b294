// The track path and the level tools.
#include <cmath>

#include "engine/render/render.h"
#include "race/path.h"
#include "race_fixture.h"

namespace race_testing {
namespace {

// Checks how a path collects its nodes and copies them to a line, how curve points are laid
// between two ends, and how child meshes are merged into one. The editor tools share one pattern:
// the test sets a request flag, calls the method that serves it, and expects the flag to be
// cleared afterwards. Tests that build scene objects use the RaceTest fixture, while the
// GenerateCurve tests call a static function and need no scene.
TEST_F(RaceTest, ANodeListRebuildTakesTaggedDescendantsInHierarchyOrder) {
  GameObject* root = GameObject::Create("path");
  auto* path = root->AddComponent<PathMaker>();
  root->tag = "node";  // the path object itself never counts
  GameObject* a = GameObject::Create("a", &root->transform());
  a->tag = "node";
  // deco has no tag, yet the search must go through it to reach b. The expected order a, b, c is
  // depth first; going level by level would give a, c, b.
  GameObject* deco = GameObject::Create("deco", &root->transform());
  GameObject* b = GameObject::Create("b", &deco->transform());
  b->tag = "node";
  GameObject* c = GameObject::Create("c", &root->transform());
  c->tag = "node";
  // An inactive node still counts, so hiding one does not shorten the path.
  c->SetActive(false);
  path->setPath = true;
  path->ApplyEditorRequests();
  ASSERT_EQ(path->nodeCount(), 3);
  EXPECT_EQ(path->nodes[0].get(), a);
  EXPECT_EQ(path->nodes[1].get(), b);
  EXPECT_EQ(path->nodes[2].get(), c);
  EXPECT_FALSE(path->setPath);
  EXPECT_EQ(path->NodePosition(7), Vector3::zero()) << "out of range reads as the origin";
}

TEST_F(RaceTest, DrawLineRendererCopiesTheNodePositions) {
  GameObject* root = GameObject::Create("path");
  auto* path = root->AddComponent<Path>();
  path->lineRenderer = Ref<LineRenderer>(root->AddComponent<LineRenderer>());
  // These children carry no tag, unlike the nodes of the PathMaker test, and Path still takes all
  // three.
  for (int i = 0; i < 3; ++i)
    GameObject::Create("n", &root->transform())->transform().SetPosition({float(i), 1, 2});
  path->RebuildNodes();
  path->drawTrack = true;
  path->DrawLineRenderer();
  ASSERT_EQ(path->lineRenderer->positionCount(), 3);
  EXPECT_EQ(path->lineRenderer->GetPosition(2), Vector3(2, 1, 2));
  EXPECT_FALSE(path->drawTrack);
  Frames(1);
  EXPECT_EQ(path->lineColor.r, 1.0f);
  EXPECT_EQ(path->lineColor.g, 0.0f) << "red once the scene starts";
}

TEST(GenerateCurve, ARadiusTooSmallBecomesHalfTheDistance) {
  Vector3 from(0, 0, 0), to(10, 0, 0);
  // The ends are 10 apart, so no circle of radius 2 can pass through both and the radius becomes
  // 5. Half a circle in steps of 0.1 rad is 31.4 steps, rounded up to 32 points, and the closing
  // point makes 33.
  auto points = Path::generateCurve(from, to, 2.0f, 0.5f, true, true, true);
  ASSERT_GT(points.size(), 10u);
  // Radius 5 around the midpoint (k = 0 puts the centre there).
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    EXPECT_NEAR(Vector3::Distance(points[i], {5, 0, 0}), 5.0f, 1e-3f);
    EXPECT_EQ(points[i].z, 0.0f);
  }
  // Half a circle in steps of 0.5 / 5 rad, then the closing point.
  EXPECT_EQ(points.size(), size_t(std::ceil(Mathf::PI / 0.1f)) + 1);
}

TEST(GenerateCurve, WithoutUpTheCentreStaysAtTheOrigin) {
  // Both ends lie 5 from the origin (3-4-5 triangles), so a circle of radius 5 centred there
  // passes through them.
  auto points = Path::generateCurve({3, 4, 0}, {4, 3, 0}, 5.0f, 0.1f, true, false, false);
  ASSERT_GE(points.size(), 2u);
  for (const Vector3& p : points) EXPECT_NEAR(p.magnitude(), 5.0f, 1e-3f);
}

TEST(GenerateCurve, TheEndPointIsToWhenTheWrapMatchesTheSide) {
  struct Case {
    bool shortest, side;
    bool endsAtTo;
  };
  // Points a quarter circle apart: not shortest wraps the long way round.
  for (Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, true, true}, Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "shortest " << c.shortest << " side " << c.side);
    Vector3 from(5, 0, 0), to(0, 5, 0);
    auto points = Path::generateCurve(from, to, 5.0f, 0.5f, c.shortest, c.side, false);
    // The closing point is to exactly when shortest and side differ; when they are equal the curve
    // closes on from.
    EXPECT_EQ(points.back(), c.endsAtTo ? to : from);
    // The long way round takes about three times the points of the short way.
    size_t arcPoints = points.size() - 1;
    // A step of 0.5 on radius 5 is 0.1 rad, so a quarter circle takes about 16 points and the
    // other three quarters about 48. The tolerance of one allows for rounding at the last step.
    if (c.shortest) {
      EXPECT_NEAR(double(arcPoints), std::ceil(Mathf::PI / 2 / 0.1), 1.0);
    } else {
      EXPECT_NEAR(double(arcPoints), std::ceil(3 * Mathf::PI / 2 / 0.1), 1.0);
    }
  }
}

TEST_F(RaceTest, MeshCombinerMergesTheChildrenAndHidesThem) {
  GameObject* root = GameObject::Create("combined");
  // The offset and the quarter turn make the two spaces differ: merged in world space, the boxes
  // would span z from -0.5 to 0.5, not to 3.5 as expected below.
  root->transform().SetPosition({10, 0, 0});
  root->transform().SetRotation(Quaternion::Euler(0, 90, 0));
  auto* combiner = root->AddComponent<MeshCombiner>();
  auto box = Mesh::Box({1, 1, 1});
  auto material = Material::Create("m");
  GameObject* a = CreateMeshObject("a", box, material, &root->transform());
  a->transform().SetLocalPosition({0, 0, 0});
  GameObject* b = CreateMeshObject("b", box, material, &root->transform());
  b->transform().SetLocalPosition({0, 0, 3});
  combiner->combine = true;
  combiner->ApplyEditorRequests();
  // The test gives root neither a filter nor a renderer, so both must come from the combiner.
  auto* filter = root->GetComponent<MeshFilter>();
  ASSERT_TRUE(filter && filter->mesh);
  EXPECT_EQ(filter->mesh->vertexCount(), 2 * box->vertexCount());
  Bounds bounds = filter->mesh->bounds();
  EXPECT_NEAR(bounds.min.z, -0.5f, 1e-4f) << "parts are merged in the object's own space";
  EXPECT_NEAR(bounds.max.z, 3.5f, 1e-4f);
  EXPECT_FALSE(a->activeSelf());
  EXPECT_FALSE(b->activeSelf());
  EXPECT_EQ(root->transform().position(), Vector3(10, 0, 0)) << "pose restored";
  EXPECT_FALSE(combiner->combine);
  EXPECT_EQ(root->GetComponent<MeshRenderer>()->sharedMaterial, material);
}

}  // namespace
}  // namespace race_testing
