// DataManager as a component in a headless engine: start-up order, tables, selection,
// the consistency check and the singleton.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_manager.h"
#include "engine/core/core.h"
#include "test_util.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// The folder outlives an engine: a test can destroy engine_, call SetUp again and start on the
// files already there. dir_ is declared before engine_, so it is also destroyed after it.
class DataManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Warning);
    EngineConfig config;
    config.dataDir = dir_.path();
    engine_ = std::make_unique<Engine>(config);
  }
  void TearDown() override {
    engine_.reset();
    SetLogLevel(LogLevel::Info);
  }
  // Registers a scene holding one data manager with a table of `cars` cars.
  void AddScene(const std::string& name, int cars = 8) {
    // The count is captured by value because the builder runs when the scene is loaded, after
    // AddScene has returned.
    SceneManager::RegisterScene(name, [cars](SceneBuildContext&) {
      auto* dm = GameObject::Create("DataManager")->AddComponent<DataManager>();
      dm->carDatas.resize(size_t(cars));
    });
  }
  // The reference belongs to the current engine's run; after rebuilding the engine, call Boot
  // again for a new one.
  DataManager& Boot() {
    AddScene("Boot");
    EXPECT_TRUE(engine_->Boot("Boot"));
    EXPECT_TRUE(DataManager::instance);
    return *DataManager::instance;
  }
  // Opens the same folder apart from the manager, so a test can prepare files before start-up or
  // compare the disk with the manager's memory.
  SaveFiles Files() {
    SaveSettings s;
    s.dataDir = dir_.path();
    return SaveFiles(s);
  }
  testing::TempDir dir_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(DataManagerTest, StartUpBuildsTablesLoadsSavesAndSelectsLevelOne) {
  DataManager& dm = Boot();
  ASSERT_EQ(dm.levelDatas.size(), 30u);
  EXPECT_EQ(dm.currentLevel.get(), dm.levelDatas[0].get());
  EXPECT_EQ(dm.currentLevel->levelName, "1");
  EXPECT_EQ(dm.currentLevel->levelScene, "Level1");
  EXPECT_EQ(dm.gameMode, -1);
  EXPECT_FALSE(dm.st);
  EXPECT_EQ(dm.stperson, 0);
  EXPECT_EQ(dm.vxc1, 7);
  EXPECT_EQ(dm.vxc2, 5);
  EXPECT_EQ(dm.currentCircuit.circuitid, 1);
  EXPECT_TRUE(dm.currentCircuit.recordList.empty());
  EXPECT_EQ(dm.playerData.stars.size(), 30u);
  EXPECT_EQ(dm.safeData, SafeData(8));
  EXPECT_TRUE(dm.bf);
  // Start-up itself leaves all three files behind; the test saves nothing.
  for (const char* f : {"sav.dat", "saf.dat", "ver.dat"}) EXPECT_TRUE(fs::exists(dir_.file(f))) << f;
}

TEST_F(DataManagerTest, TheLevelTableIsBuiltFromTheLevelFiles) {
  // The thirty levels as the game has always had them: time, damage, unlock, coins (and the
  // looks by tens: hills, canyon, snow).
  struct Row {
    float time, damage, unlock;
    int coins;
  };
  const Row rows[] = {
      {7, 50, 0, 5},    {8, 50, 2, 10},   {9, 50, 4, 10},   {10, 50, 6, 10},  {13, 50, 8, 15},  {15, 50, 12, 15},
      {17, 50, 15, 15}, {19, 50, 18, 20}, {20, 50, 19, 20}, {25, 40, 23, 25}, {11, 20, 25, 10}, {13, 50, 28, 15},
      {17, 40, 31, 20}, {17, 40, 35, 20}, {20, 50, 39, 20}, {33, 80, 41, 35}, {26, 20, 45, 25}, {35, 30, 47, 35},
      {23, 30, 50, 25}, {22, 30, 55, 20}, {34, 30, 57, 35}, {36, 50, 59, 35}, {35, 50, 64, 35}, {38, 50, 66, 40},
      {38, 20, 70, 40}, {24, 70, 73, 25}, {29, 40, 76, 30}, {31, 40, 78, 30}, {32, 20, 81, 30}, {47, 20, 85, 45},
  };
  DataManager& dm = Boot();
  ASSERT_EQ(dm.levelDatas.size(), std::size(rows));
  EXPECT_EQ(DataManager::LevelCount(), int(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const Row& r = rows[i];
    const std::string n = std::to_string(i + 1);
    LevelData want(int(i), n, "Level" + n, r.time, r.damage, r.unlock, r.coins);
    want.look = i < 10 ? "hills" : i < 20 ? "canyon" : "snow";
    EXPECT_EQ(*dm.levelDatas[i], want);
  }
}

TEST_F(DataManagerTest, ASaveOfFewerLevelsGrowsToTheLevelFiles) {
  PlayerData old(20);
  old.stars[19] = 2;
  old.times[19] = 31.5f;
  ASSERT_TRUE(Files().savePlayer(old));
  ASSERT_TRUE(Files().saveVersion());
  DataManager& dm = Boot();
  const size_t count = size_t(DataManager::LevelCount());
  ASSERT_GT(count, 20u);
  ASSERT_EQ(dm.playerData.stars.size(), count);
  ASSERT_EQ(dm.playerData.times.size(), count);
  EXPECT_EQ(dm.playerData.stars[19], 2) << "the rows held are kept";
  EXPECT_EQ(dm.playerData.times[19], 31.5f);
  EXPECT_EQ(dm.playerData.stars[20], 0);
  auto saved = Files().readPlayer();
  ASSERT_TRUE(saved) << "the grown record is saved";
  EXPECT_EQ(saved->stars.size(), count);
}

TEST_F(DataManagerTest, SelectLevelInsideAndOutsideTheTable) {
  DataManager& dm = Boot();
  dm.SelectLevel(29);
  EXPECT_EQ(dm.currentLevel.get(), dm.levelDatas[29].get()) << "the row itself, not a copy";
  EXPECT_EQ(dm.currentLevel->levelScene, "Level30");
  for (int outside : {30, 31, -1, 1000}) {
    SCOPED_TRACE(outside);
    dm.SelectLevel(outside);
    // The fallback has index 0, like the first table row, so the pointer check below is what shows
    // that level 1 was not selected.
    EXPECT_EQ(*dm.currentLevel, LevelData(0, "test", "LevelSetup", 25, 30, 0, 0));
    EXPECT_NE(dm.currentLevel.get(), dm.levelDatas[0].get());
  }
}

// An invalid car resets the colour too, while an invalid colour leaves an owned car alone: (2, 3)
// becomes (0, 0) without the car, but (2, 0) without only the colour.
TEST_F(DataManagerTest, HackCheckRepairsUnownedSelections) {
  struct Case {
    const char* what;
    int car, color;
    bool ownCar2, ownColor;
    int wantCar, wantColor;
  };
  for (Case c : {Case{"owned car and colour kept", 2, 3, true, true, 2, 3},
                 Case{"unowned car: car 0, colour 0", 2, 3, false, true, 0, 0},
                 Case{"owned car, unowned colour: colour 0", 2, 3, true, false, 2, 0},
                 Case{"car index past the table", 12, 1, true, true, 0, 0},
                 Case{"negative colour", 2, -1, true, true, 2, 0}}) {
    SCOPED_TRACE(c.what);
    PlayerData p(30);
    p.selectedCar = c.car;
    p.selectedColor = c.color;
    SafeData s(8);
    // Ownership is set for car 2 and colour 3 whatever the case selects, so the last two cases
    // fail on range: car 12 lies past the 8 cars, and colour -1 is below 0.
    s.ownedCars[2] = c.ownCar2;
    s.ownedColors.set(2, 3, c.ownColor);
    SaveFiles f = Files();
    ASSERT_TRUE(f.savePlayer(p));
    ASSERT_TRUE(f.saveSafe(s));
    ASSERT_TRUE(f.saveVersion());
    // The old engine must go first: SetUp's assignment would build the new one before destroying
    // the old, and two would exist at once.
    engine_.reset();
    SetUp();
    DataManager& dm = Boot();
    EXPECT_EQ(dm.playerData.selectedCar, c.wantCar);
    EXPECT_EQ(dm.playerData.selectedColor, c.wantColor);
    EXPECT_EQ(f.readPlayer()->selectedCar, c.car) << "the repair is not saved by itself";
  }
}

// A save holding what no play makes (written past the tool, which refuses it): impossible race
// times read as no time with the stars kept, a future ad time counts as now, and the identity
// fields stay as they are (changing them would unlink the online account).
TEST_F(DataManagerTest, ImpossibleValuesInASaveAreReadAsTheGameCanHoldThem) {
  PlayerData p(30);
  p.stars[0] = 3;
  p.times[0] = -1;
  p.stars[1] = 2;
  p.times[1] = 1e30f;
  p.stars[2] = 1;
  p.times[2] = 12.5f;
  p.secret = -42;
  DateTime future;
  ASSERT_TRUE(DateTime::FromIsoString("9999-12-31T23:59:59.0000000", DateTime::Kind::Local, future));
  p.lastAdTime = future;
  SafeData s(8);
  s.userId = -77;
  SaveFiles f = Files();
  ASSERT_TRUE(f.savePlayer(p));
  ASSERT_TRUE(f.saveSafe(s));
  ASSERT_TRUE(f.saveVersion());
  engine_.reset();
  SetUp();
  const DateTime before = DateTime::Now();
  DataManager& dm = Boot();
  EXPECT_EQ(dm.playerData.times[0], 0.0f);
  EXPECT_EQ(dm.playerData.times[1], 0.0f);
  EXPECT_EQ(dm.playerData.times[2], 12.5f) << "a real time is kept";
  EXPECT_EQ(dm.playerData.stars[0], 3) << "the level keeps its stars";
  EXPECT_EQ(dm.playerData.stars[1], 2);
  EXPECT_GE(dm.playerData.lastAdTime.ticks, before.ticks);
  EXPECT_LE(dm.playerData.lastAdTime.ticks, DateTime::Now().ticks) << "a future ad time counts as now";
  EXPECT_EQ(dm.playerData.secret, -42);
  EXPECT_EQ(dm.safeData.userId, -77);
}

TEST_F(DataManagerTest, ALaterDataManagerDestroysItselfAndLeavesTheStateAlone) {
  DataManager& dm = Boot();
  Ref<DataManager> first = DataManager::instance;
  // These values differ from those of a fresh start (mode -1, level 1), so a second manager that
  // took over or ran the set-up again would show in the checks below.
  dm.gameMode = 1;
  dm.safeData.coin1 = 99;
  dm.SelectLevel(4);
  AddScene("Levels/MainMenu");
  SceneManager::LoadSceneAsync("Levels/MainMenu");
  // The load is asynchronous and needs frames to finish; a zero time step lets it do so without
  // advancing game time.
  for (int i = 0; i < 5; ++i) engine_->Frame(0.0f);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Levels/MainMenu");
  ASSERT_TRUE(first);
  EXPECT_EQ(DataManager::instance.get(), first.get());
  EXPECT_EQ(first->gameMode, 1);
  EXPECT_EQ(first->safeData.coin1, 99);
  EXPECT_EQ(first->currentLevel->levelScene, "Level5");
  int managers = 0;
  // Looks through every loaded scene, since the surviving manager need not be in the active one.
  // Root objects are enough because AddScene gives its manager no parent.
  for (Scene* sc : SceneManager::loadedScenes())
    for (GameObject* o : sc->GetRootGameObjects()) managers += o->GetComponent<DataManager>() != nullptr;
  EXPECT_EQ(managers, 1);
}

// Both records are saved with changed values first, so memory and disk can be told apart after the
// reset: stars[3] is 0 in memory and still 2 in the file. A caller that wants the reset to last
// must save afterwards.
TEST_F(DataManagerTest, ResetReplacesRecordsInMemoryOnly) {
  DataManager& dm = Boot();
  dm.playerData.stars[3] = 2;
  dm.safeData.coin2 = 40;
  ASSERT_TRUE(dm.saveData());
  ASSERT_TRUE(dm.saveSafe());
  dm.reset();
  EXPECT_EQ(dm.playerData.stars[3], 0);
  EXPECT_EQ(dm.safeData, SafeData(8));
  EXPECT_EQ(Files().readPlayer()->stars[3], 2);
  EXPECT_EQ(Files().readSafe()->coin2, 40);
}

// FromByteArray answers in two layers: the outer one tells success from error, the inner one
// whether there was a value. Null input is a success without a value, while three junk bytes are
// an error.
TEST_F(DataManagerTest, ByteArrayConversionsPassAbsentValuesThrough) {
  DataManager& dm = Boot();
  EXPECT_FALSE(dm.ToByteArray<SafeData>(nullptr).has_value());
  auto none = dm.FromByteArray<SafeData>(nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto bytes = dm.ToByteArray(&dm.safeData);
  ASSERT_TRUE(bytes.has_value());
  auto back = dm.FromByteArray<SafeData>(&*bytes);
  ASSERT_TRUE(back.ok());
  // The first star unwraps the result, the second the optional inside it.
  EXPECT_EQ(**back, dm.safeData);
  std::vector<uint8_t> junk = {1, 2, 3};
  EXPECT_FALSE(dm.FromByteArray<SafeData>(&junk).ok());
  auto cipher = dm.Encrypt(*bytes, dm.p);
  EXPECT_EQ(dm.Decrypt(cipher, dm.p), bytes);
}

}  // namespace
}  // namespace kelvo
