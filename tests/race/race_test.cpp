// The race controller, checkpoints, coins and coin placement.
#include <vector>

#include "audio/sound_manager.h"
#include "content/cars/cars.h"
#include "engine/audio/audio.h"
#include "engine/render/effects.h"
#include "race_fixture.h"
#include "vehicle/driver.h"

namespace race_testing {
namespace {

TEST_F(RaceTest, TheClockWaitsForTheStartStopsWhilePausedAndStopsAtTheEnd) {
  GameManager* gm = MakeController();
  // Two seconds of game time (100 frames of 0.02 s) pass while started is false, so a clock that
  // ignored the flag would read 2 here.
  Frames(100);
  EXPECT_EQ(gm->time, 0.0f) << "before the first touch the clock reads 0";
  gm->started = true;
  Frames(50);
  // 50 frames of 0.02 s add up to 1 s. Later checks expect the same 1.0, so any time that leaks in
  // shows as a difference.
  EXPECT_NEAR(gm->time, 1.0f, 1e-3f);
  Time::SetTimeScale(0);
  Frames(50);
  EXPECT_NEAR(gm->time, 1.0f, 1e-3f) << "frozen world: the clock stands";
  // The scale goes back to 1 before the next flags are tried. With a frozen world the clock would
  // stand anyway and the checks below would prove nothing.
  Time::SetTimeScale(1);
  gm->finished = true;
  Frames(25);
  EXPECT_NEAR(gm->time, 1.0f, 1e-3f) << "finished: the clock stops";
  // finished is cleared before gameOver is set, so each flag has to stop the clock on its own.
  gm->finished = false;
  gm->gameOver = true;
  Frames(25);
  EXPECT_NEAR(gm->time, 1.0f, 1e-3f) << "game over: the clock stops";
}

TEST_F(RaceTest, ResetClearsFlagsClockAndCheckpointsButKeepsTheCoinCounter) {
  GameManager* gm = MakeController();
  auto* cp = GameObject::Create("cp")->AddComponent<TrackCheckpoint>();
  gm->trackChepoints.emplace_back(cp);
  // One frame runs before the fields are set by hand, so the controller's first-frame work cannot
  // overwrite them.
  Frames(1);
  gm->started = gm->finished = gm->gameOver = true;
  gm->time = 7.5f;
  gm->coinsGathered = 4;
  cp->activated = true;
  gm->Reset();
  EXPECT_FALSE(gm->started || gm->finished || gm->gameOver);
  EXPECT_EQ(gm->time, 0.0f);
  EXPECT_FALSE(cp->activated);
  EXPECT_EQ(gm->activatedCheckpoints(), 0);
  EXPECT_EQ(gm->coinsGathered, 4) << "the result screens credit and clear the counter, not a restart";
}

// The touch timeline holds the touches from the one that starts the race: before it a
// touch moves nothing and starts the race only where no button stands (the car decides),
// which a replay cannot tell, so taps on the panel before the start are left out, and a
// restart with the finger on its button lets go, so a replay starts where the race did.
TEST_F(RaceTest, TheTimelineHoldsTheTouchesFromTheOneThatStartsTheRace) {
  GameManager* gm = MakeController();
  Frames(1);
  using Kind = kelvo::TouchEvent::Kind;
  for (int step = 0; step < 10; ++step) gm->StepTouch(step >= 3 && step < 6);  // a tap on PLAY
  EXPECT_TRUE(gm->touchTimeline.events.empty());
  gm->StepTouch(true);  // step 10: the touch the car takes as the start
  gm->StartByTouch();
  EXPECT_TRUE(gm->started);
  gm->StepTouch(true);
  gm->StepTouch(false);  // step 12: let go
  gm->StepTouch(true);   // step 13
  gm->Reset();           // the restart button, finger down, before step 14
  gm->StepTouch(true);   // on the button still: not the start
  gm->StepTouch(true);   // step 15: the start
  gm->StartByTouch();
  EXPECT_EQ(gm->touchTimeline.events,
            (std::vector<kelvo::TouchEvent>{{10, Kind::Touch}, {12, Kind::Touch}, {13, Kind::Touch},
                                            {14, Kind::Restart}, {14, Kind::Touch}, {15, Kind::Touch}}));
  EXPECT_EQ(gm->touchTimeline.steps, 16u);
}

TEST_F(RaceTest, EveryRaceIsRecordedAndARestartStartsTheRecordingAfresh) {
  // A circuit uploads its recording, a level keeps it as the own best; only a circuit has laps.
  for (int gameMode : {0, 1}) {
    SCOPED_TRACE(gameMode);
    data->gameMode = gameMode;
    GameManager* gm = MakeController();
    Frames(1);
    EXPECT_TRUE(gm->recordRace);
    ASSERT_TRUE(gm->recordList.has_value());
    gm->recordList->emplace_back();
    gm->recordtime = 3;
    gm->laps = 5;
    gm->recordRace = false;
    gm->Reset();
    EXPECT_TRUE(gm->recordRace);
    ASSERT_TRUE(gm->recordList.has_value());
    EXPECT_TRUE(gm->recordList->empty()) << "a restart drops the earlier recording";
    EXPECT_EQ(gm->recordtime, 0.0f);
    EXPECT_EQ(gm->laps, gameMode == 1 ? 2 : 5);
    Destroy(&gm->gameObject());
    Frames(1);
  }
}

TEST_F(RaceTest, RecordingSamplesFallOnExactMultiplesOfTheIntervalAndNothingWhilePaused) {
  data->gameMode = 1;
  content::FillCarTable(*data);
  GameManager* gm = MakeController();
  Frames(1);
  ASSERT_TRUE(gm->driver);
  gm->started = true;
  // 1 s of race: the car's pose at the end of the step before is recorded as each step
  // starts, so by the 50th step the poses reach 0.98 s: samples at 0.05, 0.10 ... 0.95.
  Frames(50);
  ASSERT_TRUE(gm->recordList);
  ASSERT_EQ(int(gm->recordList->size()), 19);
  EXPECT_FLOAT_EQ(gm->recordtime, 1.0f);
  for (size_t i = 0; i < gm->recordList->size(); ++i)
    EXPECT_FLOAT_EQ((*gm->recordList)[i].time, float(double(i + 1) * 0.05)) << i;
  size_t before = gm->recordList->size();
  Time::SetTimeScale(0);
  Frames(20);
  EXPECT_EQ(gm->recordList->size(), before);
}

TEST_F(RaceTest, ASampleBetweenTwoStepsIsThePoseInterpolatedAtItsTime) {
  data->gameMode = 1;
  content::FillCarTable(*data);
  GameManager* gm = MakeController();
  Frames(1);
  ASSERT_TRUE(gm->driver);
  Transform& car = gm->driver->transform();
  gm->started = true;
  // The car is put at x = 10 x (race time) at the end of every step: a sample at 0.05 s
  // falls halfway between the steps ending at 0.04 and 0.06 s.
  for (int i = 0; i < 6; ++i) {
    car.SetPosition({10.0f * gm->time, 50, 0});
    Frames(1);
  }
  ASSERT_TRUE(gm->recordList && !gm->recordList->empty());
  EXPECT_FLOAT_EQ((*gm->recordList)[0].time, 0.05f);
  EXPECT_NEAR((*gm->recordList)[0].positionX, 0.5f, 1e-4f);
}

TEST_F(RaceTest, TheControllerCreatesTheSelectedCarUnlessTheSceneHoldsOne) {
  content::FillCarTable(*data);
  data->playerData.selectedCar = 3;
  GameManager* gm = MakeController();
  Frames(1);
  ASSERT_TRUE(gm->driver);
  // The created car is recognised by its name, which has to match the template at the selected
  // index.
  EXPECT_EQ(gm->driver->gameObject().name, data->carDatas[3].driver->name());
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("Player").size(), 1u);

  // A second race scene whose car is already there keeps it.
  Destroy(&gm->gameObject());
  // The car is an object of its own and does not go with the controller, so both are destroyed. gm
  // is still read here after its own Destroy, which relies on the removal waiting for the next
  // frame.
  Destroy(&gm->driver->gameObject());
  Frames(1);
  GameObject* own = Instantiate(*data->carDatas[1].driver);
  GameManager* second = MakeController();
  // The driver is assigned before the controller's first frame. That is when it would otherwise
  // create a car, and the tag count below would be 2.
  second->driver = Ref<Driver>(own->GetComponent<Driver>());
  Frames(1);
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("Player").size(), 1u) << "no second car";
  EXPECT_EQ(second->driver.get(), static_cast<RaceCar*>(own->GetComponent<Driver>()));
}

TEST_F(RaceTest, TheSpecialCameraModeRacesTheFirstCar) {
  content::FillCarTable(*data);
  // Car 4 is selected so that finding car 0 shows the mode overriding the choice, not agreeing
  // with it.
  data->playerData.selectedCar = 4;
  data->st = true;
  GameManager* gm = MakeController();
  Frames(1);
  ASSERT_TRUE(gm->driver);
  EXPECT_EQ(gm->driver->gameObject().name, data->carDatas[0].driver->name());
}

TEST_F(RaceTest, ASecondLiveControllerRemovesItselfAndALeftOverOneIsReplaced) {
  GameManager* first = MakeController();
  GameManager* second = MakeController();
  // The second controller removes itself during this frame, so its pointer must not be used
  // afterwards.
  Frames(1);
  EXPECT_EQ(GameManager::instance.get(), first);
  EXPECT_EQ(GameObject::Find("GameManager"), &first->gameObject());
  (void)second;
  Destroy(&first->gameObject());
  Frames(1);
  EXPECT_FALSE(GameManager::instance) << "the controller goes with its scene";
  GameManager* next = MakeController();
  Frames(1);
  EXPECT_EQ(GameManager::instance.get(), next);
}

// A kinematic box that can be moved through triggers.
GameObject* Mover(const char* name, const char* tag, Vector3 at) {
  GameObject* o = GameObject::Create(name);
  o->tag = tag;
  o->transform().SetPosition(at);
  o->AddComponent<BoxCollider>(Vector3(1, 1, 1));
  o->AddComponent<Rigidbody>()->SetKinematic(true);
  return o;
}

// A trigger volume without a Rigidbody. It does nothing by itself: the caller adds the coin or
// checkpoint component under test.
GameObject* TriggerAt(const char* name, Vector3 at) {
  GameObject* o = GameObject::Create(name);
  o->transform().SetPosition(at);
  o->AddComponent<BoxCollider>(Vector3(2, 2, 2))->SetIsTrigger(true);
  return o;
}

TEST_F(RaceTest, ACoinCountsOnceForAnyBodyAndStaysHiddenAfterAReset) {
  GameManager* gm = MakeController();
  GameObject* coin = TriggerAt("coin", {0, 0, 5});
  coin->AddComponent<Coin>();
  GameObject* box = Mover("box", "Untagged", {0, 0, 0});
  // The box starts 5 units away, so these frames pass without contact and the pickup can come only
  // from the move.
  Frames(2);
  box->GetComponent<Rigidbody>()->MovePosition({0, 0, 5});
  Frames(3);
  EXPECT_EQ(gm->coinsGathered, 1) << "no tag test";
  EXPECT_FALSE(coin->activeSelf());
  // Leaving and coming back gives the box a second chance to enter the trigger, which must not
  // raise the counter again.
  box->GetComponent<Rigidbody>()->MovePosition({0, 0, 0});
  Frames(3);
  box->GetComponent<Rigidbody>()->MovePosition({0, 0, 5});
  Frames(3);
  EXPECT_EQ(gm->coinsGathered, 1) << "each coin counts once";
  gm->Reset();
  Frames(2);
  EXPECT_FALSE(coin->activeSelf()) << "coins taken before a restart stay gone";
}

TEST_F(RaceTest, ACollectedCoinBurstsWhereItStoodAndChimes) {
  auto* audio = static_cast<AudioSystem*>(&engine->AddSystem(std::make_unique<AudioSystem>(AudioOutput::Silent)));
  if (!audio->available()) GTEST_SKIP() << "no OpenAL loopback device on this machine";
  GameManager* gm = MakeController();
  GameObject* sound = kelvo::CreateSoundManager();
  auto* sm = sound->GetComponent<kelvo::SoundManager>();
  ASSERT_TRUE(sm);
  GameObject* coin = TriggerAt("coin", {0, 0, 5});
  auto* c = coin->AddComponent<Coin>();
  GameObject* sparkle = GameObject::Create("Burst", &coin->transform());
  auto* burst = sparkle->AddComponent<ParticleSystem>();
  burst->playOnAwake = false;
  burst->looping = false;
  burst->bursts = {{0.0f, 12}};
  burst->rateOverTime = 0;
  c->burst = burst;
  GameObject* box = Mover("box", "Untagged", {0, 0, 0});
  Frames(2);
  EXPECT_FALSE(burst->isPlaying());
  EXPECT_EQ(sm->sfxSource->activeOneShots(), 0);
  box->GetComponent<Rigidbody>()->MovePosition({0, 0, 5});
  Frames(2);
  EXPECT_EQ(gm->coinsGathered, 1);
  EXPECT_FALSE(coin->activeSelf());
  EXPECT_TRUE(sparkle->activeInHierarchy()) << "the burst outlives its coin";
  EXPECT_TRUE(burst->isPlaying());
  EXPECT_NEAR(Vector3::Distance(sparkle->transform().position(), Vector3(0, 0, 5)), 0.0f, 1e-3f);
  EXPECT_EQ(sm->sfxSource->activeOneShots(), 1) << "the pickup chime";
  ASSERT_TRUE(sm->coinPickup) << "the chime is made, not loaded";
  EXPECT_GT(sm->coinPickup->length(), 0.1f);
}

TEST_F(RaceTest, ACheckpointActivatesOnlyForThePlayersCar) {
  MakeController();
  auto* cp = TriggerAt("cp", {0, 0, 5})->AddComponent<TrackCheckpoint>();
  // This box sits inside the checkpoint from the start, so it is the missing tag and not a missing
  // contact that keeps the checkpoint off.
  GameObject* other = Mover("other", "Untagged", {0, 0, 5});
  Frames(3);
  EXPECT_FALSE(cp->activated);
  // The player's body with its collider on a child object, as the car templates have it.
  Destroy(other);
  GameObject* car = GameObject::Create("car");
  car->tag = "Player";
  car->AddComponent<Rigidbody>()->SetKinematic(true);
  // The child with the collider does not carry the Player tag. The checkpoint has to get from the
  // collider to the body that owns it to recognise the car.
  GameObject* body = GameObject::Create("body", &car->transform());
  body->AddComponent<BoxCollider>(Vector3(1, 1, 1));
  Frames(2);
  car->GetComponent<Rigidbody>()->MovePosition({0, 0, 5});
  Frames(3);
  EXPECT_TRUE(cp->activated);
}

// ---- setUpCoins ----

struct CoinCase {
  // Number of track nodes, coins asked for, and coins per cluster.
  int nodes, coins, cluster;
  std::vector<int> expected;  // node indexes that get a coin
};

class SetUpCoinsTest : public RaceTest, public ::testing::WithParamInterface<CoinCase> {};

TEST_P(SetUpCoinsTest, ClustersAreSpreadWithEqualGaps) {
  const CoinCase& c = GetParam();
  std::vector<Vector3> nodes;
  // Node i lies at z = i, so the z of a coin is the index of its node.
  for (int i = 0; i < c.nodes; ++i) nodes.push_back({0, 0, float(i)});
  auto* generator = GameObject::Create("coins")->AddComponent<CoinGenerator>();
  generator->coin = std::make_shared<Prefab>("Coin", [](GameObject& root) { root.AddComponent<Coin>(); });
  auto made = generator->setUpCoins(nodes, c.coins, c.cluster);
  std::vector<int> got;
  for (GameObject* coin : made) {
    got.push_back(int(coin->transform().position().z));
    EXPECT_TRUE(coin->activeSelf());
    EXPECT_EQ(coin->transform().parent(), &generator->transform());
  }
  EXPECT_EQ(got, c.expected);
}

// Expands start indexes into runs: Clusters({22, 47}, 3) gives 22, 23, 24, 47, 48, 49.
std::vector<int> Clusters(std::initializer_list<int> starts, int size) {
  std::vector<int> out;
  for (int s : starts)
    for (int k = 0; k < size; ++k) out.push_back(s + k);
  return out;
}

// For 100 nodes and 12 coins in threes there are 4 clusters. The 88 free nodes split into 5 gaps
// of 17, so clusters start at 17, then 17 + 3 + 17 = 37, 57 and 77. Ten coins make 3 full clusters
// and the odd coin is dropped: 91 / 4 gives gaps of 22. Two coins fill no cluster of 3, and a
// cluster size of 0 yields no coins.
INSTANTIATE_TEST_SUITE_P(Cases, SetUpCoinsTest,
                         ::testing::Values(CoinCase{100, 12, 3, Clusters({17, 37, 57, 77}, 3)},
                                           CoinCase{100, 10, 3, Clusters({22, 47, 72}, 3)},
                                           CoinCase{100, 2, 3, {}}, CoinCase{100, 5, 0, {}},
                                           // More coins than nodes: the clusters past the last
                                           // node are left out.
                                           CoinCase{4, 6, 2, {0, 1, 2, 3}}));

}  // namespace
}  // namespace race_testing
