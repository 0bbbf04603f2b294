// The ghost replay: interpolation on the race clock, the glide over the first samples, the
// advance through every passed sample however long the frames, the fade near the player's
// car, the set-up from the current circuit race and the rewind on a restart.
#include <cmath>

#include "content/cars/cars.h"
#include "race/ghost.h"
#include "race_fixture.h"
#include "vehicle/driver.h"

namespace race_testing {
namespace {

// A run along +z at 20 m/s, one sample every `spacing` seconds from `first` on.
std::vector<CircuitRecordData> StraightRun(int samples, float spacing, float first) {
  std::vector<CircuitRecordData> run;
  for (int i = 0; i < samples; ++i) {
    float t = first + spacing * float(i);
    run.emplace_back(t, Vector3(1, 0.5f, 20 * t), Quaternion::Euler({0, float(i), 0}));
  }
  return run;
}

// Where the run is at time t after the glide: the linear interpolation of the two samples
// around t, found without the ghost's index (independent of the code under test).
Vector3 Expected(const std::vector<CircuitRecordData>& run, int merge, float t) {
  size_t b = 1;
  while (b + 1 < run.size() && run[b].time < t) ++b;
  size_t a = b - 1;
  if (b <= size_t(merge) + 1) a = 0, b = std::min(run.size() - 1, size_t(merge) + 1);
  float f = Mathf::Clamp01((t - run[a].time) / (run[b].time - run[a].time));
  Vector3 pa(run[a].positionX, run[a].positionY, run[a].positionZ);
  Vector3 pb(run[b].positionX, run[b].positionY, run[b].positionZ);
  return Vector3::Lerp(pa, pb, f);
}

TEST(GhostPose, GlidesOverTheFirstSamplesThenFollowsTheRunAndStopsAtItsEnd) {
  const auto run = StraightRun(40, 0.05f, 0.0167f);
  struct Case {
    const char* what;
    float t;
    int a, b;  // samples interpolated
  };
  const Case cases[] = {
      {"before the start the ghost stands at sample 0", 0.0f, 0, 11},
      {"at 0.3 s on the line from sample 0 to sample 11", 0.3f, 0, 11},
      {"just past sample 11: between 11 and 12", 0.0167f + 0.05f * 11 + 0.01f, 11, 12},
      {"mid-run", 1.2f, 23, 24},
      {"past the last sample it stands at the last one", 5.0f, 38, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int index = 10;
    Vector3 p;
    Quaternion q;
    ASSERT_TRUE(GhostRider::Pose(run, 10, index, c.t, p, q));
    float f = Mathf::Clamp01((c.t - run[c.a].time) / (run[c.b].time - run[c.a].time));
    EXPECT_NEAR(p.z, Mathf::Lerp(run[c.a].positionZ, run[c.b].positionZ, f), 1e-4f);
    Quaternion want = Quaternion::Lerp(Quaternion(run[c.a].rotationX, run[c.a].rotationY, run[c.a].rotationZ, run[c.a].rotationW),
                                       Quaternion(run[c.b].rotationX, run[c.b].rotationY, run[c.b].rotationZ, run[c.b].rotationW), f);
    EXPECT_NEAR(std::fabs(Quaternion::Dot(q, want)), 1.0f, 1e-5f);
  }
}

TEST(GhostPose, ShortAndEmptyRunsHoldWithoutFailing) {
  Vector3 p;
  Quaternion q;
  int index = 10;
  EXPECT_FALSE(GhostRider::Pose({}, 10, index, 1.0f, p, q)) << "an empty run has no pose";
  for (int n : {1, 2, 5, 11}) {
    SCOPED_TRACE(n);
    const auto run = StraightRun(n, 0.05f, 0.02f);
    for (float t : {0.0f, 0.1f, 0.3f, 10.0f}) {
      index = 10;
      ASSERT_TRUE(GhostRider::Pose(run, 10, index, t, p, q));
      EXPECT_TRUE(std::isfinite(p.z));
      EXPECT_GE(p.z, run.front().positionZ - 1e-4f);
      EXPECT_LE(p.z, run.back().positionZ + 1e-4f);
    }
    index = 10;
    GhostRider::Pose(run, 10, index, 10.0f, p, q);
    EXPECT_NEAR(p.z, run.back().positionZ, 1e-4f) << "a short run ends at its last sample";
  }
}

// A slow phone: however long the frames, the ghost stands where the run was at that time.
// One sample a frame would leave it behind whenever frames are longer than the samples'
// spacing (a 10 fps phone, a hitch of a third of a second).
TEST(GhostPose, NeverLagsBehindItsRunAtLowFrameRates) {
  struct Case {
    const char* what;
    float recordSpacing;  // the run's samples, as a 60 fps phone records them
    std::vector<float> frames;
  };
  std::vector<float> twenty(200, 0.05f), ten(100, 0.1f), hitches;
  for (int i = 0; i < 60; ++i) hitches.push_back(i % 10 == 9 ? 0.333f : 1.0f / 60);
  const Case cases[] = {
      {"20 frames a second", 0.05f, twenty},
      {"20 frames a second against a run of 0.067 s samples", 0.0667f, twenty},
      {"10 frames a second", 0.05f, ten},
      {"hitches of 0.333 s", 0.05f, hitches},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = StraightRun(400, c.recordSpacing, 1.0f / 60);
    int index = 10;
    float t = 0;
    for (float dt : c.frames) {
      t += dt;
      Vector3 p;
      Quaternion q;
      GhostRider::Pose(run, 10, index, t, p, q);
      ASSERT_NEAR(p.z, Expected(run, 10, t).z, 1e-3f) << "at t = " << t;
    }
  }
}

class GhostTest : public RaceTest {
 protected:
  // A circuit race against `run` with the opponent's car and colour, the ghost at (0, 0, 5).
  GhostRider* MakeGhost(std::vector<CircuitRecordData> run, int car = 2, int color = 1) {
    content::FillCarTable(*data);
    data->gameMode = 1;
    data->currentCircuit.recordList = std::move(run);
    data->currentCircuit.oponentCar = car;
    data->currentCircuit.oponentColor = color;
    gm = MakeController();
    GameObject* ghost = GameObject::Create("Ghost");
    ghost->transform().SetPosition({0, 0, 5});
    auto* g = ghost->AddComponent<GhostRider>();
    g->material = Material::Create("ghost", Color::white(), BlendMode::Transparent);
    g->normal = Color(1, 1, 1, 0.6f);
    g->transparent = Color(1, 1, 1, 0.1f);
    Frames(1);
    return g;
  }
  GameManager* gm = nullptr;
};

TEST_F(GhostTest, TakesTheOpponentsCarAndColourWithFallbacks) {
  struct Case {
    int car, color;
    int wantCar, wantTexture;
  };
  const Case cases[] = {{2, 1, 2, 1}, {2, 7, 2, 0}, {-1, 3, 0, 3}, {99, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "car " << c.car << " colour " << c.color);
    GhostRider* g = MakeGhost(StraightRun(30, 0.05f, 0.02f), c.car, c.color);
    ASSERT_TRUE(g->gameObject().activeSelf());
    EXPECT_EQ(g->material->mainTexture, data->carDatas[size_t(c.wantCar)].textures[size_t(c.wantTexture)]);
    ASSERT_TRUE(g->grafics);
    auto renderers = g->grafics->GetComponentsInChildren<MeshRenderer>(false);
    ASSERT_FALSE(renderers.empty());
    for (MeshRenderer* r : renderers) EXPECT_EQ(r->sharedMaterial, g->material) << "every visible part is see-through";
    EXPECT_EQ(g->gameObject().GetComponentInChildren<Driver>(true), nullptr) << "the ghost is graphics only, no second car";
    EXPECT_EQ(data->currentCircuit.recordList[0].positionX, -3.0f) << "sample 0 moved beside the start, in the shared list";
    EXPECT_EQ(gm->ghostRider.get(), g);
    Destroy(&g->gameObject());
    Destroy(&gm->gameObject());
    if (gm->driver) Destroy(&gm->driver->gameObject());
    Frames(1);
  }
}

TEST_F(GhostTest, AnEmptyRunHidesTheGhost) {
  GhostRider* g = MakeGhost({});
  EXPECT_FALSE(g->gameObject().activeSelf());
  EXPECT_FALSE(gm->ghostRider);
}

TEST_F(GhostTest, FadesNearThePlayersCarAndBackAway) {
  GhostRider* g = MakeGhost(StraightRun(30, 0.05f, 0.02f));
  Vector3 ghostAt = g->transform().position();
  struct Step {
    const char* what;
    float distance;
    int frames;
    float wantAlphaBelow, wantAlphaAbove;
  };
  // 0.3 s at 50 fps: the factor 5 x dt = 0.1 a frame closes most of the gap.
  g->Step(0, ghostAt + Vector3(1.5f, 0, 0), true, 0.02f);
  float afterOne = g->material->color.a;
  EXPECT_LT(afterOne, 0.6f);
  EXPECT_GT(afterOne, 0.5f) << "a fade, not a jump";
  for (int i = 0; i < 15; ++i) g->Step(0, ghostAt + Vector3(1.5f, 0, 0), true, 0.02f);
  EXPECT_LT(g->material->color.a, 0.22f) << "1.5 m away: toward the see-through tint";
  float held = g->material->color.a;
  g->Step(0, ghostAt + Vector3(2.0f, 0, 0), true, 0.02f);
  EXPECT_EQ(g->material->color.a, held) << "at exactly 2 m the tint stays";
  for (int i = 0; i < 30; ++i) g->Step(0, ghostAt + Vector3(3, 0, 0), true, 0.02f);
  EXPECT_GT(g->material->color.a, 0.58f) << "3 m away: back toward normal";
}

TEST_F(GhostTest, FollowsTheRaceClockAndARestartRewindsIt) {
  GhostRider* g = MakeGhost(StraightRun(200, 0.05f, 0.02f));
  EXPECT_NEAR(g->transform().position().x, -3.0f, 1e-4f) << "before the start: at sample 0, x = -3";
  gm->started = true;
  Frames(100);  // 2 s of race
  ASSERT_GT(g->currentIndex(), g->merge());
  // Drawn where the car is drawn: between its last two steps, here (frames on the steps)
  // one step behind the race clock.
  EXPECT_NEAR(g->transform().position().z,
              Expected(data->currentCircuit.recordList, 10, gm->recordtime - Time::fixedDeltaTime()).z, 1e-3f);
  gm->Reset();
  EXPECT_EQ(g->currentIndex(), g->merge());
  EXPECT_NEAR(g->transform().position().z, 5.0f, 1e-4f) << "back at its start position";
  Frames(1);
  EXPECT_NEAR(g->transform().position().x, -3.0f, 1e-4f) << "the next step places it at sample 0 again";
}

}  // namespace
}  // namespace race_testing
