// The level format, the centre-line layout and the scene the track builder makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "content/tracks/theme.h"
#include "content/tracks/track.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/physics/physics.h"
#include "race/path.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "vehicle/shadow.h"

using namespace kelvo;

namespace {

std::optional<content::TrackLayout> ParseTrackAndLayOut(const std::string& text, std::string& error) {
  auto spec = content::ParseTrack(text, error);
  if (!spec) return std::nullopt;
  return content::LayOutTrack(*spec, error);
}

TEST(TrackFormat, BadFilesAreRefusedWithTheLine) {
  struct Case {
    const char* text;
    const char* error;  // expected start of the message; empty: parses and lays out
  };
  const Case cases[] = {
      {"straight 10\nfinish\nstraight 50\n", ""},
      {"straight ten\n", "line 1: \"ten\" is not a number"},
      {"straight 10\nbanana 3\n", "line 2: unknown word \"banana\""},
      {"curve up 10 20\n", "line 1: curve wants left or right"},
      {"width 1\nstraight 5\n", "line 1: width wants"},
      {"straight 10\nkicker 5 10\nstraight 5\nfinish\n", "line 3: a kicker must be followed by a gap"},
      {"character\nstraight 10\ncharacter\nfinish\n", "line 3: a track holds one character at most"},
      {"straight 10\nslope 10 10\ncharacter\nfinish\n", "line 3: the character wants level road"},
      {"straight 10\ncharacter 2\n", "line 2: character takes no value"},
      {"straight 10\ncurve left 20 90 40\n", "line 2: curve wants a bank from 0 to 30 degrees"},
      {"straight 10\ncurve left 20 90 10\nfinish\nstraight 50\n", ""},
      {"straight 10\nslope 10 10\ncheckpoint\nfinish\n", "line 3: checkpoints must stand on level or descending road"},
      {"straight 10\n", "a level needs a finish"},
      // The drive rules: run-up to every gap from every respawn point, a finish no jump flies
      // over, a run-out to stop on.
      {"straight 80\nkicker 10 10\ngap 8 0.5 -8\nstraight 60\nfinish\nstraight 50\n", ""},
      {"straight 20\nkicker 10 10\ngap 8 0.5 -8\nstraight 60\nfinish\nstraight 50\n",
       "line 3: the start leaves too little run-up for the gap on line 3"},
      {"straight 80\ncheckpoint\nstraight 10\nkicker 10 10\ngap 8 0.5 -8\nstraight 60\nfinish\nstraight 50\n",
       "line 2: this checkpoint leaves too little run-up for the gap on line 5"},
      {"straight 80\nkicker 10 10\ngap 8 0.5 -8\nstraight 5\nfinish\nstraight 50\n",
       "line 5: the finish stands 5.0 m after the gap on line 3"},
      {"straight 80\nkicker 10 10\ngap 8 0.5 -8\nstraight 60\nfinish\nstraight 20\n",
       "line 5: only 20.0 m of road after the finish"},
      {"straight 80\nkicker 10 10\ngap 8 0.5 -8\nstraight 60\nfinish\nstraight 30\nkicker 5 5\ngap 3\nstraight 30\n",
       "line 8: a gap after the finish"},
      {"closed\nstraight 10\n", "the circuit does not close"},
      {"# only a comment\n", "no segments"},
      // A level's objective and look.
      {"objective 7 50 0\nlook snow\nstraight 10\nfinish\nstraight 50\n", ""},
      {"objective 7 50\nstraight 10\n", "line 1: objective wants a time > 0 s, a damage from 0 to 100 %"},
      {"objective 0 50 0\nstraight 10\n", "line 1: objective wants"},
      {"objective 7 101 0\nstraight 10\n", "line 1: objective wants"},
      {"objective 7 50 2.5\nstraight 10\n", "line 1: objective wants"},
      {"objective 7 50 0\nobjective 8 50 0\nstraight 10\n", "line 2: a track states its objective once"},
      {"look desert\nstraight 10\n", "line 1: look wants one of hills, canyon, snow"},
      {"look\nstraight 10\n", "line 1: look wants"},
      {"look hills snow\nstraight 10\n", "line 1: look wants"},
      {"objective 7 50 0\nclosed\nstraight 10\n", "a circuit has no objective"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto spec = ParseTrackAndLayOut(c.text, error);
    if (*c.error == '\0') {
      EXPECT_TRUE(spec) << error;
    } else {
      EXPECT_FALSE(spec);
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

TEST(TrackFormat, TheObjectiveAndTheLookAreTheFilesOwn) {
  std::string error;
  auto stated = content::ParseTrack("objective 11.5 20 25\nlook canyon\nstraight 10\n", error);
  ASSERT_TRUE(stated) << error;
  ASSERT_TRUE(stated->objective);
  EXPECT_EQ(stated->objective->time, 11.5f);
  EXPECT_EQ(stated->objective->damage, 20.0f);
  EXPECT_EQ(stated->objective->unlock, 25.0f);
  EXPECT_EQ(stated->look, "canyon");
  auto plain = content::ParseTrack("straight 10\n", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_FALSE(plain->objective);
  EXPECT_EQ(plain->look, "hills") << "hills by default";
  EXPECT_EQ(content::ThemeForTrack(*stated).look, content::TrackTheme::Look::Canyon);
  EXPECT_EQ(content::ThemeForTrack(*plain).look, content::TrackTheme::Look::Hills);
  EXPECT_STREQ(content::ThemeForTrack("Level25").name, "snow") << "by name, the file's look";
  EXPECT_STREQ(content::ThemeForTrack("NoSuchTrack").name, "hills");
  for (auto [name, number] : {std::pair{"Level1", 1}, {"Level30", 30}, {"Level31", 31}, {"LevelSetup", 0},
                              {"Level", 0}, {"Level07", 0}, {"Level-3", 0}, {"Circuit2", 0}, {"Level2x", 0}})
    EXPECT_EQ(track::LevelNumber(name), number) << name;
}

TEST(TrackLayout, ALevelStartsAtTheOriginWithARunUpAndACircuitCloses) {
  std::string error;
  auto level = content::ParseTrack("straight 20\ncurve right 10 90\ncheckpoint\nfinish\nstraight 50\n", error);
  ASSERT_TRUE(level) << error;
  auto laid = content::LayOutTrack(*level, error);
  ASSERT_TRUE(laid) << error;
  EXPECT_EQ(laid->samples[size_t(laid->start)].position, Vector3::zero());
  EXPECT_LT(laid->samples.front().position.z, -5.0f) << "road behind the start line";
  const auto& end = laid->samples.back();
  EXPECT_NEAR(end.position.x, 60.0f, 0.05f);
  EXPECT_NEAR(end.position.z, 30.0f, 0.05f);
  EXPECT_NEAR(end.yawDeg, 90.0f, 1e-3f);

  auto circuit = content::ParseTrack(
      "closed\nstraight 10\ncurve right 10 180\nstraight 10\ncurve right 10 90\ncheckpoint final\ncurve right 10 90\n",
      error);
  ASSERT_TRUE(circuit) << error;
  auto loop = content::LayOutTrack(*circuit, error);
  ASSERT_TRUE(loop) << error;
  EXPECT_EQ(loop->start, 0) << "a circuit's road is its loop";
  EXPECT_LT(Vector3::Distance(loop->samples.back().position, Vector3::zero()), 0.05f);
}

TEST(TrackLayout, ABankedCurveRollsInAndOutWithTheInsideEdgeLow) {
  std::string error;
  auto spec = content::ParseTrack("straight 10\ncurve right 40 90 12\nstraight 10\nfinish\nstraight 50\n", error);
  ASSERT_TRUE(spec) << error;
  auto laid = content::LayOutTrack(*spec, error);
  ASSERT_TRUE(laid) << error;
  float most = 0;
  for (const auto& s : laid->samples) {
    if (s.yawDeg < 1.0f || s.yawDeg > 89.0f) EXPECT_NEAR(s.bankDeg, 0.0f, 1e-3f) << "level outside the curve";
    most = std::max(most, s.bankDeg);
    if (s.bankDeg > 6.0f) EXPECT_LT(s.across().y, 0.0f) << "a right turn's right (inside) edge is low";
  }
  EXPECT_NEAR(most, 12.0f, 0.05f);
  auto left = content::ParseTrack("straight 10\ncurve left 40 90 12\ncheckpoint\nfinish\nstraight 50\n", error);
  ASSERT_TRUE(left) << error;
  // The checkpoint stands where the roll is back to 0: allowed.
  EXPECT_TRUE(content::LayOutTrack(*left, error)) << error;
  auto mid = content::ParseTrack("straight 10\ncurve left 40 45 12\ncheckpoint\ncurve left 40 45 12\nfinish\nstraight 50\n", error);
  ASSERT_TRUE(mid) << error;
  EXPECT_TRUE(content::LayOutTrack(*mid, error)) << "each curve rolls out at its own end";
}

TEST(TrackLayout, TheRespawnRuleStandsTheCarUprightFacingTheRoad) {
  // Respawn turns (x + 90, y + 90, z) of the checkpoint's own Euler angles.
  for (float yaw : {0.0f, 37.0f, 90.0f, 180.0f, 270.0f, 333.0f})
    for (float down : {0.0f, 4.0f, 12.0f}) {
      SCOPED_TRACE(testing::Message() << "yaw " << yaw << " down " << down);
      Vector3 e = content::CheckpointRotation(yaw, down).eulerAngles();
      Quaternion car = Quaternion::Euler(e.x + 90, e.y + 90, e.z);
      content::TrackSample road;
      road.yawDeg = yaw;
      road.pitchDeg = -down;
      EXPECT_GT(Vector3::Dot(car * Vector3::forward(), road.forward()), 0.9995f);
      EXPECT_GT(Vector3::Dot(car * Vector3::right(), road.right()), 0.9995f) << "upright, not rolled";
    }
}

class TrackSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = std::make_unique<test_support::HeadlessGame>(
        "track", test_support::HeadlessGameOptions{.scenes = false,
                                                     .systems = test_support::HeadlessGame::Systems::Physics,
                                                     .logLevel = LogLevel::Error});
    engine = game->engine.get();
  }
  void TearDown() override { game.reset(); }
  std::unique_ptr<test_support::HeadlessGame> game;
  Engine* engine = nullptr;
};

TEST_F(TrackSceneTest, TheBuilderMakesTaggedRoadTerrainPathCheckpointsFinishCoinsAndTheController) {
  std::string error;
  auto spec = content::ParseTrack(
      "width 8\nterrain 5\ncoins 6 3\nstraight 30\nkicker 10 10\ngap 4 0.5 -8\nstraight 20\ncheckpoint\n"
      "straight 10\ncheckpoint\nstraight 15\nfinish\nstraight 50\n",
      error);
  ASSERT_TRUE(spec) << error;
  spec->name = "Test";
  GameManager* gm = content::BuildTrack(*spec);
  ASSERT_TRUE(gm);
  engine->Frame(0.02f);

  EXPECT_EQ(gm->trackChepoints.size(), 2u);
  ASSERT_TRUE(gm->InitialCheckpoint);
  EXPECT_EQ(gm->InitialCheckpoint->transform().position(), Vector3::zero());
  EXPECT_TRUE(gm->path);
  EXPECT_TRUE(gm->shadow);
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("checkpoint").size(), 3u) << "two and the start line";
  for (GameObject* cp : GameObject::FindGameObjectsWithTag("checkpoint")) {
    auto* box = cp->GetComponent<BoxCollider>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isTrigger());
  }
  ASSERT_EQ(GameObject::FindGameObjectsWithTag("Finish").size(), 1u);

  // Nodes every 5 m from the start line, none over the run-up.
  PathMaker* path = gm->path.get();
  ASSERT_GT(path->nodeCount(), 15);
  EXPECT_EQ(path->NodePosition(0), Vector3::zero());
  EXPECT_NEAR(path->NodePosition(1).z, 5.0f, 0.05f);
  for (GameObject* n : GameObject::FindGameObjectsWithTag("node")) EXPECT_EQ(n->transform().parent(), &path->transform());

  // The road is hit from above as "track", the strips beside it as "ground", a gap falls
  // through to the valley floor below the out-of-bounds height.
  auto tagBelow = [](Vector3 at, float& y) {
    RaycastHit hit;
    if (!Physics::Raycast(at + Vector3(0, 20, 0), Vector3::down(), hit, 100)) return std::string("nothing");
    y = hit.point.y;
    return hit.collider->gameObject().tag;
  };
  float y = 0;
  EXPECT_EQ(tagBelow({0, 0, 10}, y), "track");
  EXPECT_NEAR(y, 0.0f, 1e-3f);
  EXPECT_EQ(tagBelow({6, 0, 10}, y), "ground");
  EXPECT_EQ(tagBelow({0, 0, 42}, y), "ground");
  EXPECT_LT(y, -10.0f) << "the gap";

  EXPECT_EQ(GameObject::Find("Coins")->transform().childCount(), 6);
  ASSERT_TRUE(Camera::main());
  EXPECT_TRUE(Camera::main()->orthographic);
}

TEST_F(TrackSceneTest, TheCameraSeesTheCarWithSkyAboveAndTheValleyFloorBelow) {
  std::string error;
  auto spec = content::ParseTrack("straight 40\nkicker 10 10\ngap 5 0.5 -8\nstraight 45\nfinish\nstraight 55\n", error);
  ASSERT_TRUE(spec) << error;
  spec->name = "Test";
  ASSERT_TRUE(content::BuildTrack(*spec));
  engine->Frame(0.02f);
  Camera* cam = Camera::main();
  ASSERT_TRUE(cam);
  Transform& view = cam->transform();
  const float down = std::asin(-view.forward().y) * Mathf::Rad2Deg;
  EXPECT_GT(down, 5.0f) << "the road reads as a ribbon, not a line";
  EXPECT_LT(down, 30.0f) << "low enough to see the sky";

  // The sky wall hangs past the start line (where the car stands) and meets the valley
  // floor in the horizon, which lies inside the view at the start: there is sky above it.
  GameObject* valley = GameObject::Find("Valley");
  ASSERT_TRUE(valley);
  Transform* wall = view.Find("SkyBackdrop");
  ASSERT_TRUE(wall);
  EXPECT_NEAR(wall->position().y, valley->transform().position().y, 0.05f) << "horizon row on the floor";
  const Vector3 local = wall->localPosition();
  EXPECT_GT(local.z, Vector3::Dot(-view.position(), view.forward())) << "behind the car";
  EXPECT_LT(local.z, cam->farClipPlane);
  const float halfHeight = cam->orthographicSize * cam->orthographicScale;
  EXPECT_GT(local.y, -halfHeight);
  EXPECT_LT(local.y, halfHeight) << "sky above the horizon at the start";

  // Only the race camera draws the wall; another camera (the car's chase camera) does not.
  auto* wallRenderer = wall->gameObject().GetComponent<Renderer>();
  ASSERT_TRUE(wallRenderer);
  glm::mat4 model(1.0f);
  EXPECT_TRUE(wallRenderer->PrepareDraw(view.position(), model));
  EXPECT_FALSE(wallRenderer->PrepareDraw(Vector3(0, 2, -6), model));

  // The horizon keeps its height in the view when the road (and the camera with it) runs
  // lower; far down the wall stops short of the road ahead and the horizon rises instead.
  view.SetPosition(view.position() + Vector3(0, -5, 0));
  engine->Frame(0.02f);
  EXPECT_NEAR(wall->localPosition().y, local.y, 0.01f);
  EXPECT_NEAR(wall->position().y, valley->transform().position().y, 0.05f);
  EXPECT_LT(wall->localPosition().z, local.z) << "nearer";
  view.SetPosition(view.position() + Vector3(0, -40, 0));
  engine->Frame(0.02f);
  EXPECT_GT(wall->localPosition().z, Vector3::Dot(-view.position(), view.forward()) + 20.0f) << "past the car";
  EXPECT_GT(wall->localPosition().y, local.y);
  view.SetPosition(view.position() + Vector3(0, 45, 0));
  engine->Frame(0.02f);

  // The car starts at the view's centre and the valley floor under the gap stays in the view
  // at the zoom of a fast car, so the airborne car's shadow shows.
  EXPECT_NEAR(view.InverseTransformPoint(Vector3::zero()).y, 0.0f, 1.5f);
  EXPECT_NEAR(view.InverseTransformPoint(Vector3::zero()).x, 0.0f, 1.5f);
  const float fastHalfHeight = 14.0f * cam->orthographicScale;
  Vector3 below(0, valley->transform().position().y, 52.5f);
  EXPECT_GT(view.InverseTransformPoint(below).y, -fastHalfHeight) << "the floor under the gap";
  EXPECT_LT(view.InverseTransformPoint(below).y, fastHalfHeight) << "the floor under the gap";
}

// Every shipped track file, read and laid out; one that fails is the caller's failure.
struct ShippedTrack {
  std::string name;
  content::TrackSpec spec;
  content::TrackLayout layout;
};
std::vector<ShippedTrack> ShippedTracks() {
  std::vector<ShippedTrack> tracks;
  for (const std::string& name : content::TrackFileNames()) {
    std::string error;
    auto spec = content::LoadTrack(name, error);
    auto layout = spec ? content::LayOutTrack(*spec, error) : std::nullopt;
    if (!layout) {
      ADD_FAILURE() << name << ": " << error;
      continue;
    }
    tracks.push_back({name, std::move(*spec), std::move(*layout)});
  }
  return tracks;
}

TEST(LevelFiles, EveryLevelJumpsAndKeepsItsRoadClearOfTheOutOfBoundsHeight) {
  int levels = 0;
  for (ShippedTrack& track : ShippedTracks()) {
    const std::string& name = track.name;
    SCOPED_TRACE(name);
    const content::TrackSpec* spec = &track.spec;
    content::TrackLayout* layout = &track.layout;
    bool gap = false;
    float lowest = 0;
    for (const content::TrackSample& s : layout->samples) {
      gap |= !s.road;
      if (s.road) lowest = std::min(lowest, s.position.y);
    }
    // The car respawns below -10 m: a road within 3 m of it would catch a car that lands a
    // little low, and the valley floor (-12 m) would sit right under it.
    EXPECT_GT(lowest, -7.0f);
    if (spec->closed) continue;
    ++levels;
    EXPECT_TRUE(gap) << "every level has at least one jump";
  }
  EXPECT_GE(levels, 5);
}

// Where a car's body (0.5 m above the surface) at some point across the road and its
// off-road strips, within a checkpoint box's depth along the road, lies outside that box;
// empty when the box holds the whole width.
std::string CheckpointMisses(const content::TrackSpec& spec, const content::TrackLayout& layout) {
  const float halfWidth = spec.roadWidth * 0.5f + spec.terrainWidth;
  for (int cp : layout.checkpoints) {
    const content::TrackSample& at = layout.samples[size_t(cp)];
    const track::CheckpointTrigger box = track::CheckpointTriggerAt(spec, at);
    const Quaternion toBox = Quaternion::Inverse(box.rotation);
    for (const content::TrackSample& s : layout.samples) {
      if (!s.road || std::fabs(s.distance - at.distance) > box.size.x * 0.5f - 0.1f) continue;
      for (float side = -1.0f; side <= 1.0f; side += 0.25f) {
        const Vector3 body = s.position + s.across() * (side * (halfWidth - 0.5f)) + Vector3(0, 0.5f, 0);
        const Vector3 local = toBox * (body - box.position) - box.centre;
        if (std::fabs(local.y) > box.size.y * 0.5f || std::fabs(local.z) > box.size.z * 0.5f)
          return "checkpoint sample " + std::to_string(cp) + ": road rolled " + std::to_string(s.bankDeg) +
                 " deg, a car at " + std::to_string(side) + " of the half width is outside the box";
      }
    }
  }
  return "";
}

// A checkpoint's trigger box is not rolled with the road. That is right because the format
// puts checkpoints between segments and a banked curve rolls back to level at each of its
// ends: on every shipped track a car anywhere across the road at a checkpoint is inside its
// box. Were a checkpoint to stand on a banked stretch, an unrolled box would miss the low
// side.
TEST(LevelFiles, EveryCheckpointBoxHoldsTheWholeWidthOfItsRoad) {
  bool countered = false;
  for (ShippedTrack& track : ShippedTracks()) {
    const std::string& name = track.name;
    SCOPED_TRACE(name);
    const content::TrackSpec* spec = &track.spec;
    content::TrackLayout* layout = &track.layout;
    EXPECT_EQ(CheckpointMisses(*spec, *layout), "");
    if (name != "Level15") continue;
    // The counter-case: the same road rolled as a banked curve (15 degrees) at a checkpoint.
    for (content::TrackSample& s : layout->samples) s.bankDeg = 15.0f;
    EXPECT_NE(CheckpointMisses(*spec, *layout), "") << "a rolled road at a checkpoint would fit the box";
    countered = true;
  }
  EXPECT_TRUE(countered) << "Level15 was not among the track files";
}

TEST(RaceScenes, LevelsComeFirstInTableOrderThenCircuits) {
  test_support::HeadlessGame game("scenes", {.scenes = false, .systems = test_support::HeadlessGame::Systems::None});
  auto names = content::RegisterRaceScenes();
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KELVO_SOURCE_DIR) + "/content/levels"))
    files += entry.path().extension() == ".track";
  EXPECT_EQ(names.size(), files);
  // "Levels/LevelN" in rising N, then "Levels/CircuitN" in rising N, then LevelSetup.
  auto rank = [](const std::string& scene) {
    std::string name = scene.substr(7);
    if (name.rfind("Circuit", 0) == 0) return 1000000 + std::stoi(name.substr(7));
    if (name == "LevelSetup") return 2000000;
    return std::stoi(name.substr(5));
  };
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(rank(names[i - 1]), rank(names[i])) << names[i];
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(names.front(), "Levels/Level1");
  EXPECT_NE(std::find(names.begin(), names.end(), "Levels/Circuit1"), names.end());
}

}  // namespace
