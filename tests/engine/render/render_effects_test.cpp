// Particles, trails and lines: emission, lifetimes, stop and clear with children, and the
// strips they build.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/render/render.h"

namespace kelvo {
namespace {

// Steps an engine at a fixed 1/60 s per frame and checks particle systems, trails and lines by
// their counts and by the meshes PrepareDraw returns. SetUp boots an empty scene. A test then
// creates a component, sets its fields, advances time with Frames and reads the counts. Mesh
// checks pass PrepareDraw a viewpoint and need no render system.
class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneManager::RegisterExtraScene("Fx", [](SceneBuildContext&) {});
    engine_ = std::make_unique<Engine>();
    engine_->Boot("Fx");
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine_->Frame(1.0f / 60.0f);
  }
  // Rate emission is off and the 10 s lifetime outlasts the frames these tests run, so counts
  // change only by what a test does itself.
  ParticleSystem* MakeSystem(Transform* parent = nullptr) {
    auto* go = parent ? GameObject::Create("Fx", parent) : GameObject::Create("Fx");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->rateOverTime = 0;
    ps->startLifetime = 10;
    return ps;
  }
  std::unique_ptr<Engine> engine_;
};

TEST_F(Effects, BurstsAndRateEmitOnTheirSchedule) {
  ParticleSystem* ps = MakeSystem();
  ps->bursts = {{0.0f, 5}, {0.5f, 7}};
  ps->duration = 1.0f;
  ps->looping = false;
  Frames(1);
  EXPECT_EQ(ps->particleCount(), 5);
  // 31 frames have now run, about 0.517 s, so the burst at 0.5 s has fired too: 5 + 7 = 12.
  Frames(30);
  EXPECT_EQ(ps->particleCount(), 12);
  // 71 frames are about 1.18 s, past the duration of 1 s but far short of the particles' 10 s.
  Frames(40);
  EXPECT_FALSE(ps->isPlaying()) << "a non-looping system stops after its duration";
  EXPECT_TRUE(ps->IsAlive()) << "its particles live on";
  EXPECT_EQ(ps->particleCount(), 12);

  ParticleSystem* rate = MakeSystem();
  rate->rateOverTime = 30;
  Frames(60);
  EXPECT_NEAR(rate->particleCount(), 30, 1);
  // Another second at 30 per second would bring the count to about 60; the cap stops it at 40.
  rate->maxParticles = 40;
  Frames(60);
  EXPECT_EQ(rate->particleCount(), 40);
}

TEST_F(Effects, ParticlesDieAtTheEndOfTheirLifetime) {
  ParticleSystem* ps = MakeSystem();
  ps->startLifetime = 0.25f;
  ps->playOnAwake = false;
  ps->Emit(10);
  // 10 frames are 0.167 s, inside the 0.25 s lifetime; 20 frames are 0.333 s, beyond it.
  Frames(10);
  EXPECT_EQ(ps->particleCount(), 10);
  Frames(10);
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_FALSE(ps->IsAlive());
}

TEST_F(Effects, StopAndClearReachChildSystems) {
  ParticleSystem* parent = MakeSystem();
  ParticleSystem* child = MakeSystem(&parent->transform());
  parent->rateOverTime = child->rateOverTime = 60;
  Frames(10);
  ASSERT_GT(child->particleCount(), 0);
  parent->Stop();
  EXPECT_FALSE(parent->isPlaying());
  EXPECT_FALSE(child->isPlaying());
  int left = child->particleCount();
  // A child still emitting at 60 per second would add about five particles here, and none is old
  // enough to die, so the count can be compared exactly.
  Frames(5);
  EXPECT_EQ(child->particleCount(), left) << "stopped: no new particles, the old ones live on";
  parent->Clear();
  EXPECT_EQ(parent->particleCount(), 0);
  EXPECT_EQ(child->particleCount(), 0);
  parent->Play();
  EXPECT_TRUE(child->isPlaying());
  parent->Stop(false);
  EXPECT_TRUE(child->isPlaying()) << "without children only the system itself stops";
}

TEST_F(Effects, ParticlesBuildCameraFacingQuadsOfTheirStartSize) {
  ParticleSystem* ps = MakeSystem();
  ps->playOnAwake = false;
  ps->startSpeed = 0;
  ps->shapeRadius = 0;
  // The viewpoint below lies on the z axis, so width 2 and height 1 land on x and y. The third
  // component adds no depth to the flat quad.
  ps->startSize3D = {2, 1, 1};
  ps->Emit(1);
  glm::mat4 model;
  const Mesh* m = ps->PrepareDraw({0, 0, -10}, model);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->vertexCount(), 4);
  Bounds b = m->bounds();
  EXPECT_NEAR(b.size().x, 2, 1e-4f);
  EXPECT_NEAR(b.size().y, 1, 1e-4f);
  EXPECT_NEAR(b.size().z, 0, 1e-4f);
}

TEST_F(Effects, TrailRecordsWhileEmittingAndForgetsOnClear) {
  auto* go = GameObject::Create("Mover");
  auto* trail = go->AddComponent<TrailRenderer>();
  trail->time = 0.5f;
  for (int i = 0; i < 20; ++i) {
    go->transform().SetPosition({static_cast<float>(i), 0, 0});
    Frames(1);
  }
  EXPECT_GE(trail->positionCount(), 15);
  // At 60 frames per second 0.5 s holds 30 points, with one more allowed for the moving end.
  EXPECT_LE(trail->positionCount(), 31);
  glm::mat4 model;
  EXPECT_NE(trail->PrepareDraw({0, 10, 0}, model), nullptr);
  trail->emitting = false;
  Frames(40);
  EXPECT_EQ(trail->positionCount(), 0) << "old points expire after `time`";
  trail->emitting = true;
  Frames(3);
  trail->Clear();
  EXPECT_EQ(trail->positionCount(), 0);
}

TEST_F(Effects, LineRendererKeepsItsPointsAndBuildsAStrip) {
  auto* line = GameObject::Create("Line")->AddComponent<LineRenderer>();
  line->SetPositions({{0, 0, 0}, {10, 0, 0}});
  // Growing from two points to four fills the new ones with the last point, (10, 0, 0).
  line->SetPositionCount(4);
  EXPECT_EQ(line->GetPosition(3), Vector3(10, 0, 0));
  line->SetPosition(2, {10, 0, 10});
  line->SetPosition(9, {1, 1, 1});  // out of range: ignored
  EXPECT_EQ(line->positionCount(), 4);
  line->alignment = LineRenderer::Alignment::Flat;
  line->startWidth = line->endWidth = 1.0f;
  glm::mat4 model;
  const Mesh* m = line->PrepareDraw({0, 50, 0}, model);
  ASSERT_NE(m, nullptr);
  // Each of the four points gives two vertices, one on either side of the line.
  EXPECT_EQ(m->vertexCount(), 8);
  for (auto v : m->vertices) EXPECT_FLOAT_EQ(v.y, 0.0f) << "a flat line lies in the ground plane";
  // A single point spans no segment, so there is no mesh to draw.
  line->SetPositionCount(1);
  EXPECT_EQ(line->PrepareDraw({0, 50, 0}, model), nullptr);
}

}  // namespace
}  // namespace kelvo
