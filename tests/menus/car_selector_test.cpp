// [Menus][CarSelector] the garage: carousel, shop, saves, the prize spin and the ad reward,
// on a small car table of its own in a headless engine.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ads/ad_manager.h"
#include "data/data_manager.h"
#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "menus/car_selector.h"
#include "notify/notifications.h"
#include "tests/data/test_util.h"

namespace {

using namespace kelvo;

// One frame at 60 per second, the step used wherever a test doesn't need an exact time.
constexpr float kDt = 1.0f / 60.0f;
constexpr int64_t kSecond = DateTime::kTicksPerSecond;

// A car table of `prices.size()` cars with `colors` colours each; car i's model is named
// "model i" and its colour textures "car i colour c".
std::vector<CarData> Table(const std::vector<int>& prices, int colors = 5) {
  std::vector<CarData> table;
  for (size_t i = 0; i < prices.size(); ++i) {
    CarData row;
    row.carname = "CAR " + std::to_string(i);
    row.price = prices[i];
    row.carMat = Material::Create(row.carname + " body");
    // Textures and main colours are filled side by side, so index c means the same colour in both
    // lists.
    for (int c = 0; c < colors; ++c) {
      auto tex = std::make_shared<Texture2D>(2, 2);
      tex->name = "car " + std::to_string(i) + " colour " + std::to_string(c);
      row.textures.push_back(tex);
      row.mainColor.push_back(Color(0.1f * float(c), 0.5f, 0.5f, 1));
    }
    // Colour 0 is the starting look, so a table needs at least one colour per car.
    row.carMat->mainTexture = row.textures[0];
    // The model is a prefab of its own, attached to the car's prefab as its graphics part.
    auto look = std::make_shared<Prefab>("model " + std::to_string(i),
                                         [](GameObject& root) { GameObject::Create("body", &root.transform()); });
    auto car = std::make_shared<Prefab>(row.carname, [](GameObject&) {});
    car->SetSubPrefab(kCarGraphicsPart, look);
    row.driver = car;
    table.push_back(std::move(row));
  }
  return table;
}

// An ad network whose rewarded ads do what the test says, when it says.
struct FakeRewarded : ads::RewardedAd {
  int loads = 0;
  // Only counts the request. The test decides later whether the ad loads or fails by raising the
  // event itself.
  void LoadAd() override { ++loads; }
  void Show() override { shown = true; }
  // Raises the reward event as a real ad would after being watched; until a test calls it, no
  // reward arrives.
  void Earn() { RaiseReward({"coins", 1}); }
  bool shown = false;
};
struct FakeNetwork : ads::AdNetwork {
  // Ownership is shared with whoever asked for the ad, so the test can go on driving an ad object
  // the game holds.
  std::vector<std::shared_ptr<FakeRewarded>> rewarded;
  void Initialize(const std::string&) override {}
  std::shared_ptr<ads::BannerView> CreateBanner(const std::string&) override { return nullptr; }
  std::shared_ptr<ads::InterstitialAd> CreateInterstitial(const std::string&) override { return nullptr; }
  std::shared_ptr<ads::RewardedAd> CreateRewarded(const std::string&) override {
    rewarded.push_back(std::make_shared<FakeRewarded>());
    return rewarded.back();
  }
  // The ad created last. At least one must have been requested, as back() on an empty vector is
  // undefined.
  FakeRewarded& current() { return *rewarded.back(); }
};

std::vector<int> Prices(int cars, int price) { return std::vector<int>(size_t(cars), price); }

class CarSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogLevel(LogLevel::Warning); }
  void TearDown() override {
    engine.reset();
    SetLogLevel(LogLevel::Info);
  }

  // Boots a scene with the data manager (holding `table`) and the notifications.
  DataManager& Boot(std::vector<CarData> table) {
    dir = std::make_unique<kelvo::testing::TempDir>();  // fresh saves for every boot
    EngineConfig config;
    config.dataDir = dir->path();
    engine = std::make_unique<Engine>(config);
    // The scene builder is a stored callback that outlives this call, so it holds the table
    // through a shared pointer and copies it into the data manager when the scene is built.
    auto shared = std::make_shared<std::vector<CarData>>(std::move(table));
    network = std::make_shared<FakeNetwork>();
    SceneManager::RegisterScene("Garage", [shared, net = network](SceneBuildContext&) {
      GameObject::Create("DataManager")->AddComponent<DataManager>()->carDatas = *shared;
      GameObject::Create("Notifications")->AddComponent<NotificationManager>();
      GameObject* ads = GameObject::Create("AdManager");
      // The ad manager is filled in while its object is inactive and switched on last, so it
      // becomes active with its network and ids in place.
      ads->SetActive(false);
      AdManager* m = ads->AddComponent<AdManager>();
      m->network = net;
      // Only rewarded ads have an id here; the fake network returns null for banners and
      // interstitials.
      m->placementInterstitialId = m->placementBannerId = "";
      m->placementRewardedId = "rewarded";
      ads->SetActive(true);
    });
    // EXPECT instead of ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(engine->Boot("Garage"));
    data = DataManager::instance.get();
    return *data;
  }

  // The garage screen: five swatches, the buttons, dialogs, toast and countdown; one frame
  // later its Start has set it up.
  CarSelector& Open() {
    GameObject* root = GameObject::Create("Garage");
    sel = root->AddComponent<CarSelector>();
    sel->clock = [this] { return now; };
    sel->SeedDraws(7);
    sel->showcaseItem = std::make_shared<Prefab>(
        "slot", [](GameObject& o) { o.AddComponent<ShowcaseItem>(); }, Vector3(0, 1.5f, 3.0f));
    for (int i = 0; i < 5; ++i) {
      GameObject* holder = GameObject::Create("swatch holder " + std::to_string(i), &root->transform());
      GameObject* swatch = GameObject::Create("swatch", &holder->transform());
      sel->colors.emplace_back(swatch->AddComponent<Image>());
    }
    GameObject* select = GameObject::Create("selectButton", &root->transform());
    selectButton = GameObject::Create("button", &select->transform())->AddComponent<Button>();
    sel->selectButton = Ref<GameObject>(select);
    sel->buyButton = Ref<GameObject>(GameObject::Create("buyButton", &root->transform()));
    sel->price = Ref<Text>(GameObject::Create("price", &root->transform())->AddComponent<Text>());
    sel->buyMenu = Ref<GameObject>(GameObject::Create("buyMenu", &root->transform()));
    sel->buyMenu->SetActive(false);
    sel->buyPrice = Ref<Text>(GameObject::Create("buyPrice", &root->transform())->AddComponent<Text>());
    sel->blackTexture = std::make_shared<Texture2D>(2, 2, Color::black());
    sel->carname = Ref<Text>(GameObject::Create("carname", &root->transform())->AddComponent<Text>());
    sel->carState = Ref<Text>(GameObject::Create("carState", &root->transform())->AddComponent<Text>());
    sel->selectCaption = Ref<Text>(GameObject::Create("caption", &selectButton->transform())->AddComponent<Text>());
    sel->buyLine = Ref<Text>(GameObject::Create("buyLine", &root->transform())->AddComponent<Text>());
    sel->prizeHint = Ref<Text>(GameObject::Create("prizeHint", &root->transform())->AddComponent<Text>());
    GameObject* win = GameObject::Create("wintoast", &root->transform());
    sel->wintoast = Ref<Toast>(win->AddComponent<Toast>());
    sel->wintoast->box = Ref<CanvasGroup>(win->AddComponent<CanvasGroup>());
    sel->wintoast->message = Ref<Text>(GameObject::Create("message", &win->transform())->AddComponent<Text>());
    win->SetActive(false);
    GameObject* spin = GameObject::Create("spinButton", &root->transform());
    sel->spinAnimator = Ref<Animator>(spin->AddComponent<Animator>());
    sel->spinMenu = Ref<GameObject>(GameObject::Create("spinMenu", &root->transform()));
    sel->adMenu = Ref<GameObject>(GameObject::Create("adMenu", &root->transform()));
    GameObject* toast = GameObject::Create("prizetoast", &root->transform());
    sel->prizetoast = Ref<Toast>(toast->AddComponent<Toast>());
    sel->prizetoast->box = Ref<CanvasGroup>(toast->AddComponent<CanvasGroup>());
    sel->prizetoast->message = Ref<Text>(GameObject::Create("message", &toast->transform())->AddComponent<Text>());
    toast->SetActive(false);
    sel->adButtons = Ref<GameObject>(GameObject::Create("adButtons", &root->transform()));
    sel->adTimers = Ref<GameObject>(GameObject::Create("adTimers", &root->transform()));
    sel->adTimer = Ref<Text>(GameObject::Create("adTimer", &root->transform())->AddComponent<Text>());
    engine->Frame(kDt);
    EXPECT_TRUE(sel->setUp());
    return *sel;
  }

  void Seconds(float s) {
    for (int i = 0, n = int(s / kDt + 0.5f); i < n; ++i) engine->Frame(kDt);
  }
  // Frames until the turning carousel stops (or `limit` s), counting the steps it made.
  int RunSpinToEnd(float limit = 30) {
    // A target of -1 means the carousel is at rest. Steps are counted as changes of the selected
    // car between frames, which misses none because steps are a tenth of a second apart and a
    // frame lasts a sixtieth. The limit ends the loop if the carousel never stops.
    int steps = 0, last = sel->selectedCar;
    for (int i = 0; i < int(limit / kDt) && sel->autoMoveTarget != -1; ++i) {
      engine->Frame(kDt);
      if (sel->selectedCar != last) ++steps, last = sel->selectedCar;
    }
    return steps;
  }
  // Owning a car and owning its colours are separate records, so a test can own a car without
  // colour 0.
  void Own(int car, std::initializer_list<int> colors) {
    data->safeData.ownedCars[size_t(car)] = true;
    for (int c : colors) data->safeData.ownedColors.set(car, c, true);
  }
  // With every car owned, whatever the spin draws is a duplicate and pays out instead of adding a
  // car.
  void OwnAll() {
    for (int car = 0; car < data->carCount(); ++car) Own(car, {0});
  }
  bool Shown(const Ref<GameObject>& o) const { return o && o->activeSelf(); }
  int SwatchesShown() const {
    int n = 0;
    // Counts the holders, since those are what the garage switches.
    for (auto& s : sel->colors) n += s->transform().parent()->gameObject().activeSelf();
    return n;
  }
  SafeData SavedSafe() {
    // Reads the file anew, so the result shows what was really saved and not what is in memory. A
    // failed read is reported and gives default data, which lets the test run on.
    auto r = SaveFiles(data->saveSettings()).readSafe();
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : SafeData();
  }
  PlayerData SavedPlayer() {
    auto r = SaveFiles(data->saveSettings()).readPlayer();
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : PlayerData();
  }
  // The car whose model hangs below slot i (-1 none active).
  int CarInSlot(int i) {
    Transform& slot = sel->showcaseItems[size_t(i)]->transform();
    for (int c = 0; c < slot.childCount(); ++c) {
      GameObject& m = slot.GetChild(c)->gameObject();
      // A model can stay below a slot while switched off; the slot counts as showing only an
      // active one.
      if (!m.activeSelf()) continue;
      for (size_t car = 0; car < sel->carPooler.size(); ++car)
        if (sel->carPooler[car].get() == &m) return int(car);
    }
    return -1;
  }

  // The folder and the network are declared before the engine, so they are destroyed after it.
  std::unique_ptr<kelvo::testing::TempDir> dir;
  std::shared_ptr<FakeNetwork> network;
  std::unique_ptr<Engine> engine;
  DataManager* data = nullptr;
  CarSelector* sel = nullptr;
  Button* selectButton = nullptr;
  // A fixed moment in place of the real clock, so time spans come out exact.
  DateTime now{DateTime::kUnixEpochTicks + 1'800'000'000LL * kSecond, DateTime::Kind::Local};
};

// [SECTION] carousel

TEST_F(CarSelectorTest, SetUpPlacesFiveSlotsAroundTheStoredChoiceAndTheyGlideToRest) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  // Colour 2 alone is owned, so falling back to colour 0 anywhere would show up.
  Own(3, {2});
  d.playerData.selectedCar = 3;
  d.playerData.selectedColor = 2;
  CarSelector& s = Open();
  EXPECT_EQ(s.selectedCar, 3);
  EXPECT_EQ(s.selectedTexture, 2);
  EXPECT_EQ(d.carDatas[3].currentTexture, 2);
  ASSERT_EQ(s.showcaseItems.size(), 5u);
  // Slot 2 is the centre and its neighbours are 10 units apart, with x falling as the car number
  // rises.
  const float rest[5] = {20, 10, 0, -10, -20};
  for (int i = 0; i < 5; ++i) {
    // Two cars on either side of the choice: with car 3 selected the slots hold cars 1 to 5.
    EXPECT_EQ(CarInSlot(i), CarSelector::Mod(3 + i - 2, 8)) << "slot " << i;
    Vector3 p = s.showcaseItems[size_t(i)]->transform().localPosition();
    EXPECT_NEAR(p.x, rest[i], 1e-3f) << "slot " << i;
    EXPECT_FLOAT_EQ(p.z, 3.0f) << "the template's z is kept";
  }
  EXPECT_EQ(s.carname->text, "CAR 3");
  EXPECT_EQ(d.carDatas[3].carMat->mainTexture, d.carDatas[3].textures[2]);
  Seconds(3);
  for (int i = 0; i < 5; ++i) {
    Transform& t = s.showcaseItems[size_t(i)]->transform();
    EXPECT_NEAR(t.localPosition().y, 0.0f, 1e-3f) << "slots settle at height 0";
    // The centre car is shown at full size and the others at half.
    EXPECT_NEAR(t.localScale().x, i == 2 ? 1.0f : 0.5f, 1e-3f) << "slot " << i;
  }
}

TEST_F(CarSelectorTest, NextAndPrevWrapAroundTheTableAndReuseOneModelPerCar) {
  Boot(Table(Prices(8, 100)));
  CarSelector& s = Open();
  // At car 0 the slots hold 6, 7, 0, 1, 2. One step back makes them 5, 6, 7, 0, 1, so only the
  // slot for car 5 needs a new model and a new place at the far end.
  s.prev();
  EXPECT_EQ(s.selectedCar, 7) << "prev from car 0 wraps to the last car";
  EXPECT_EQ(CarInSlot(0), 5);
  EXPECT_NEAR(s.showcaseItems[0]->transform().localPosition().x, 20.0f, 1e-3f) << "the moved slot jumps to +20";
  s.next();
  s.next();
  EXPECT_EQ(s.selectedCar, 1);
  EXPECT_EQ(CarInSlot(4), 3);
  EXPECT_NEAR(s.showcaseItems[4]->transform().localPosition().x, -20.0f, 1e-3f);
  // From car 1, six steps reach car 7, the last one, so the following step tests the wrap.
  for (int i = 0; i < 6; ++i) s.next();
  EXPECT_EQ(s.selectedCar, 7);
  s.next();
  EXPECT_EQ(s.selectedCar, 0) << "next from the last car wraps to car 0";
  // A set drops repeated pointers, so a size of 8 after all these moves means eight different
  // models.
  std::set<GameObject*> models;
  for (auto& m : s.carPooler) models.insert(m.get());
  EXPECT_EQ(models.size(), 8u) << "one pooled model per car, made once";
}

TEST_F(CarSelectorTest, ATableOfFewerThanFiveCarsShowsItsOnlyModelInTheSlotFilledLast) {
  // One model per car can hang below one slot at a time, so filling slot 3 takes car 1 away from
  // slot 0, and slot 4 takes car 2 from slot 1.
  Boot(Table(Prices(3, 100)));
  Open();
  // Slots show cars 1, 2, 0, 1, 2: cars 1 and 2 each fill two slots, the later one wins.
  EXPECT_EQ(CarInSlot(2), 0);
  EXPECT_EQ(CarInSlot(0), -1);
  EXPECT_EQ(CarInSlot(3), 1);
  EXPECT_EQ(CarInSlot(1), -1);
  EXPECT_EQ(CarInSlot(4), 2);
}

// [SECTION] shop

TEST_F(CarSelectorTest, StoredChoiceOwnedOnlyInColourTwoIsShownAsInUseAndOtherColoursAreForSale) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  Own(3, {2});
  d.playerData.selectedCar = 3;
  d.playerData.selectedColor = 2;
  CarSelector& s = Open();
  s.next();
  s.prev();
  EXPECT_TRUE(Shown(s.selectButton));
  EXPECT_FALSE(Shown(s.buyButton));
  EXPECT_FALSE(selectButton->interactable) << "the choice in force cannot be chosen again";
  EXPECT_EQ(s.carState->text, "IN USE");
  EXPECT_EQ(s.selectCaption->text, "IN USE") << "a state on the button, not a greyed SELECT";
  EXPECT_EQ(SwatchesShown(), 5);
  for (int c : {0, 1, 3, 4}) {
    s.selectColor(c);
    EXPECT_FALSE(Shown(s.selectButton)) << "colour " << c;
    EXPECT_TRUE(Shown(s.buyButton)) << "colour " << c;
    EXPECT_EQ(s.price->text, "50") << "colour " << c;
  }
  s.showBuy();
  EXPECT_EQ(s.buyLine->text, "Unlock this colour with diamonds to race in it.") << "a colour, not a car";
  s.hideBuy();
  s.next();
  s.showBuy();
  EXPECT_EQ(s.buyLine->text, "Unlock it with diamonds to race it.");
}

TEST_F(CarSelectorTest, AColourCostsHalfTheCarsPriceWithTheFractionDropped) {
  struct Case {
    int price, colourPrice;
  } cases[] = {{1500, 750}, {125, 62}, {1, 0}};
  for (Case c : cases) {
    SCOPED_TRACE(c.price);
    Boot(Table({c.price, c.price}));
    CarSelector& s = Open();
    s.selectColor(1);
    EXPECT_EQ(s.currentPrice, c.colourPrice);
    EXPECT_EQ(s.price->text, std::to_string(c.colourPrice));
    engine.reset();
  }
}

TEST_F(CarSelectorTest, PrizeCarsAreNotForSaleUntilWonThenBehaveLikeAnyOwnedCar) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  CarSelector& s = Open();
  for (int prize : {d.vxc1, d.vxc2}) {
    SCOPED_TRACE(prize);
    while (s.selectedCar != prize) s.next();
    EXPECT_FALSE(Shown(s.selectButton));
    EXPECT_FALSE(Shown(s.buyButton));
    EXPECT_EQ(SwatchesShown(), 0);
    EXPECT_EQ(s.carState->text, "PRIZE CAR");
    EXPECT_TRUE(Shown(Ref<GameObject>(&s.prizeHint->gameObject()))) << "how to win it";
    EXPECT_NE(s.prizeHint->text.find(prize == d.vxc1 ? "race board" : "season board"), std::string::npos);
    EXPECT_EQ(d.carDatas[size_t(prize)].carMat->mainTexture, s.blackTexture) << "shown as a silhouette";
  }
  Own(d.vxc1, {0});
  while (s.selectedCar != d.vxc1) s.next();
  EXPECT_TRUE(Shown(s.selectButton));
  EXPECT_EQ(SwatchesShown(), 5);
  s.selectColor(3);
  EXPECT_TRUE(Shown(s.buyButton));
  EXPECT_EQ(s.currentPrice, 50);
}

TEST_F(CarSelectorTest, BuyingACarNeedsEnoughCoin2AndSavesTheSafeFile) {
  struct Case {
    float coin2;
    bool bought;
    float left;
  } cases[] = {{299, false, 299}, {300, true, 0}, {310.5f, true, 10.5f}};
  for (Case c : cases) {
    SCOPED_TRACE(c.coin2);
    DataManager& d = Boot(Table({0, 300, 300}));
    d.safeData.coin2 = c.coin2;
    CarSelector& s = Open();
    d.carDatas[1].currentTexture = 2;  // the colour it was last shown in
    s.next();
    EXPECT_EQ(d.carDatas[1].carMat->mainTexture, s.blackTexture) << "an unowned car is a silhouette";
    EXPECT_EQ(SwatchesShown(), 0);
    s.submit();  // a car not owned: the buy dialog instead
    EXPECT_TRUE(Shown(s.buyMenu));
    EXPECT_EQ(s.buyPrice->text, "300");
    s.runBuy();
    EXPECT_FLOAT_EQ(d.safeData.coin2, c.left);
    EXPECT_EQ(d.safeData.ownsCar(1), c.bought);
    EXPECT_EQ(d.safeData.ownedColors.get(1, 2), c.bought) << "the car comes in the colour shown";
    EXPECT_FALSE(d.safeData.ownedColors.get(1, 0));
    EXPECT_EQ(Shown(s.buyMenu), !c.bought) << "the dialog stays open without enough coin2";
    SafeData saved = SavedSafe();
    EXPECT_FLOAT_EQ(saved.coin2, c.bought ? c.left : 0.0f) << "saved at once when bought, untouched otherwise";
    EXPECT_EQ(saved.ownsCar(1), c.bought);
    if (c.bought) {
      EXPECT_EQ(d.carDatas[1].carMat->mainTexture, d.carDatas[1].textures[2]) << "the silhouette is gone";
      EXPECT_TRUE(Shown(s.selectButton));
      EXPECT_TRUE(selectButton->interactable);
      EXPECT_EQ(d.playerData.selectedCar, 0) << "buying does not change the race choice";
    }
    engine.reset();
  }
}

TEST_F(CarSelectorTest, BuyingAColourOfAnOwnedCarThenSubmittingSavesTheChoice) {
  DataManager& d = Boot(Table({0, 300}));
  Own(1, {0});
  d.safeData.coin2 = 200;
  CarSelector& s = Open();
  s.next();
  // Colour 4 is not owned, so it costs half of 300, and 200 coins leave 50.
  s.selectColor(4);
  s.showBuy();
  EXPECT_EQ(s.buyPrice->text, "150");
  s.runBuy();
  EXPECT_FLOAT_EQ(d.safeData.coin2, 50);
  EXPECT_TRUE(d.safeData.ownedColors.get(1, 4));
  EXPECT_TRUE(Shown(s.selectButton));
  // The purchase leaves the chosen car in the player file at 0, so the change seen after submit
  // comes from submit.
  EXPECT_EQ(SavedPlayer().selectedCar, 0);
  s.submit();
  EXPECT_EQ(d.playerData.selectedCar, 1);
  EXPECT_EQ(d.playerData.selectedColor, 4);
  PlayerData saved = SavedPlayer();
  EXPECT_EQ(saved.selectedCar, 1) << "submit saves the plain save file at once";
  EXPECT_EQ(saved.selectedColor, 4);
  // The car and colour on show are now the choice in force, so the button is disabled again.
  EXPECT_FALSE(selectButton->interactable);
  s.selectColor(9);  // out of range: nothing but the button refresh
  EXPECT_EQ(s.selectedTexture, 4);
}

// [SECTION] prize spin

TEST_F(CarSelectorTest, TheSpinCostsOneHundredCoin1AndTheButtonBlinksOnlyWhenItCanBePaid) {
  struct Case {
    float coin1;
    bool blink, spun;
    float left;
  } cases[] = {{99, false, false, 99}, {100, true, true, 0}, {250, true, true, 150}};
  for (Case c : cases) {
    SCOPED_TRACE(c.coin1);
    DataManager& d = Boot(Table(Prices(8, 100)));
    d.safeData.coin1 = c.coin1;
    CarSelector& s = Open();
    s.showSpin();
    engine->Frame(kDt);
    EXPECT_EQ(s.spinAnimator->GetBool("Blink"), c.blink);
    s.runSpin();
    EXPECT_FLOAT_EQ(d.safeData.coin1, c.left);
    EXPECT_EQ(s.autoMoveTarget != -1, c.spun);
    EXPECT_EQ(Shown(s.spinMenu), !c.spun) << "the dialog closes on a spin and stays open otherwise";
    EXPECT_FLOAT_EQ(SavedSafe().coin1, c.spun ? c.left : 0.0f);
    engine.reset();
  }
}

TEST_F(CarSelectorTest, ADuplicatePrizeOfPrice1500Pays150AtOnceAndTheToastComesWhenTheCarouselStops) {
  DataManager& d = Boot(Table(Prices(8, 1500)));
  OwnAll();
  d.safeData.coin1 = 100;
  d.safeData.coin2 = 7;
  CarSelector& s = Open();
  s.runSpin();
  EXPECT_FLOAT_EQ(d.safeData.coin2, 157) << "paid before the carousel turns";
  EXPECT_FLOAT_EQ(SavedSafe().coin2, 157) << "and saved";
  EXPECT_EQ(s.prizediamons, 150);
  EXPECT_FALSE(s.prizetoast->gameObject().activeSelf());
  const int target = s.autoMoveTarget;
  s.Update();
  EXPECT_EQ(s.carname->text, CarSelector::kSpinningName) << "no name runs ahead of the car gliding in";
  RunSpinToEnd();
  EXPECT_EQ(s.selectedCar, target);
  EXPECT_EQ(s.carname->text, "CAR " + std::to_string(target));
  EXPECT_TRUE(s.wintoast->gameObject().activeSelf());
  EXPECT_EQ(s.wintoast->message->text, "YOU WON CAR " + std::to_string(target) + "!");
  EXPECT_TRUE(s.prizetoast->gameObject().activeSelf());
  EXPECT_EQ(s.prizetoast->message->text, "+150");
  EXPECT_EQ(s.prizediamons, -1);
}

TEST_F(CarSelectorTest, ANewPrizeCarIsOwnedInColourZeroAndSavedBeforeTheCarouselTurnsWithoutAToast) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  d.safeData.coin1 = 100;
  d.safeData.ownedCars[0] = false;  // every car new
  CarSelector& s = Open();
  s.runSpin();
  const int car = s.autoMoveTarget;
  ASSERT_NE(car, -1);
  // The car is already owned here although no frame has run since the spin.
  EXPECT_TRUE(d.safeData.ownsCar(car));
  EXPECT_TRUE(d.safeData.ownedColors.get(car, 0));
  SafeData saved = SavedSafe();
  EXPECT_TRUE(saved.ownsCar(car)) << "the winnings are stored before the carousel shows them";
  EXPECT_TRUE(saved.ownedColors.get(car, 0));
  // A new car brings no coins, and without an amount there is nothing for the toast to say.
  EXPECT_EQ(s.prizediamons, -1);
  RunSpinToEnd();
  EXPECT_EQ(s.selectedCar, car);
  EXPECT_FALSE(s.prizetoast->gameObject().activeSelf());
  EXPECT_TRUE(Shown(s.selectButton)) << "the won car can be chosen at once";
}

TEST_F(CarSelectorTest, TheDrawIsUniformOverTheCarsButTheTwoPrizeCars) {
  DataManager& d = Boot(Table(Prices(8, 0)));
  CarSelector& s = Open();
  // The prize cars are placed once near the end of the table and once at its start, so leaving
  // them out can't depend on their position.
  struct Case {
    int vxc1, vxc2;
  } cases[] = {{7, 5}, {0, 3}};
  for (Case c : cases) {
    SCOPED_TRACE(c.vxc1);
    d.vxc1 = c.vxc1;
    d.vxc2 = c.vxc2;
    std::map<int, int> seen;
    const int spins = 6000;
    for (int i = 0; i < spins; ++i) ++seen[s.drawPrizeCar()];
    EXPECT_EQ(seen.count(c.vxc1), 0u);
    EXPECT_EQ(seen.count(c.vxc2), 0u);
    EXPECT_EQ(seen.size(), 6u) << "every other car can be won";
    // Six cars share 6000 draws, so 1000 are expected for each and 851 to 1149 pass.
    for (auto [car, n] : seen) {
      EXPECT_GT(n, spins / 6 - 150) << "car " << car;  // about 4.5 standard deviations
      EXPECT_LT(n, spins / 6 + 150) << "car " << car;
    }
  }
}

// From car 0 to a prize at car 3 the carousel makes 8 + 3 = 11 steps, going past it at step 3 and
// stopping at step 11. A prize equal to the starting car takes exactly one full turn.
TEST_F(CarSelectorTest, TheCarouselRunsToThePrizePassesItOnceAndStopsOnItTheSecondTime) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  OwnAll();
  CarSelector& s = Open();
  for (int spin = 0; spin < 4; ++spin) {
    SCOPED_TRACE(spin);
    // Each spin costs 100, so the coins are refilled to let all four run.
    d.safeData.coin1 = 100;
    const int start = s.selectedCar;
    s.runSpin();
    const int target = s.autoMoveTarget;
    const int steps = RunSpinToEnd();
    EXPECT_EQ(s.selectedCar, target);
    EXPECT_EQ(steps, 8 + CarSelector::Mod(target - start, 8)) << "N steps plus the distance to the prize";
  }
}

TEST_F(CarSelectorTest, TheFirstStepComesAtOnceAndTheNextEveryTenthOfASecond) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  OwnAll();
  d.safeData.coin1 = 100;
  CarSelector& s = Open();
  s.runSpin();
  engine->Frame(kDt);
  EXPECT_EQ(s.selectedCar, 1) << "first step in the first frame";
  // 0.05 s after the first step is too early for another; the 0.06 s that follow bring the wait to
  // 0.11 s, past the tenth.
  engine->Frame(0.05f);
  EXPECT_EQ(s.selectedCar, 1);
  engine->Frame(0.06f);
  EXPECT_EQ(s.selectedCar, 2);
}

TEST_F(CarSelectorTest, ASpinDuringASpinStoresBothPrizesAndTheToastAnnouncesBothPayouts) {
  // Different prices make the two payouts distinguishable: cars 1 and 2, for instance, would pay
  // 150 + 80 = 230.
  DataManager& d = Boot(Table({0, 1500, 800, 300, 300, 300, 300, 300}));
  OwnAll();
  d.safeData.coin1 = 200;
  CarSelector& s = Open();
  s.runSpin();
  const int first = s.autoMoveTarget;
  const float afterFirst = d.safeData.coin2;
  // About four steps have been made by now, and even the shortest spin takes eight, so the second
  // spin starts in the middle of the first.
  Seconds(0.35f);
  ASSERT_NE(s.autoMoveTarget, -1) << "still turning";
  s.runSpin();
  const int second = s.autoMoveTarget;
  EXPECT_FLOAT_EQ(d.safeData.coin1, 0);
  const int paid = d.carDatas[size_t(first)].price / 10 + d.carDatas[size_t(second)].price / 10;
  // Both payouts are in coin2 before the carousel reaches either prize, so replacing the first
  // target loses nothing.
  EXPECT_FLOAT_EQ(d.safeData.coin2, float(paid));
  EXPECT_GE(d.safeData.coin2, afterFirst);
  EXPECT_FLOAT_EQ(SavedSafe().coin2, float(paid));
  RunSpinToEnd();
  EXPECT_EQ(s.selectedCar, second) << "the carousel stops on the later prize";
  EXPECT_TRUE(s.prizetoast->gameObject().activeSelf());
  // The amounts are added up while waiting, so one toast announces the sum instead of the second
  // prize alone.
  EXPECT_EQ(s.prizetoast->message->text, "+" + std::to_string(paid));
}

// [SECTION] ad reward

TEST_F(CarSelectorTest, TheCountdownReadsTheTimeLeftInTwoDigitFields) {
  const DateTime last{DateTime::kUnixEpochTicks + 1'700'000'000LL * kSecond, DateTime::Kind::Local};
  // The text is 599 minus the elapsed seconds rounded down, and not below zero: 1.5 s counts as 1
  // and leaves 598 s, "09:58". Half a second into the past counts as -1 and leaves 600 s, "10:00".
  // The hours field appears once an hour or more is left.
  struct Case {
    int64_t spanTicks;
    const char* text;
  } cases[] = {
      {0, "09:59"},
      {1 * kSecond, "09:58"},
      {1 * kSecond + kSecond / 2, "09:58"},
      {200 * kSecond, "06:39"},
      {599 * kSecond, "00:00"},
      {600 * kSecond, "00:00"},
      // The clock set back before the last reward: the time left, not "12:79".
      {-200 * kSecond, "13:19"},
      {-kSecond / 2, "10:00"},
      {-3 * 3600 * kSecond, "03:09:59"},
  };
  for (Case c : cases)
    EXPECT_EQ(CarSelector::CountdownText(last, DateTime{last.ticks + c.spanTicks, DateTime::Kind::Local}), c.text)
        << c.spanTicks;
}

TEST_F(CarSelectorTest, TheAdOfferOpensOnlyMoreThanTenMinutesAfterTheLastRewardAlsoWithTheClockSetBack) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  // The last reward is set to this moment before the garage opens; the rows then move the clock
  // around it.
  d.playerData.lastAdTime = now;
  CarSelector& s = Open();
  // The limit is strict: at exactly 600 s the offer is still closed with "00:00" showing, and one
  // tick later it is open. A clock set back an hour leaves 3600 + 599 s, "01:09:59".
  struct Case {
    int64_t spanTicks;
    bool open;
    const char* text;  // when closed
  } cases[] = {
      {0, false, "09:59"},           {200 * kSecond, false, "06:39"}, {600 * kSecond, false, "00:00"},
      {600 * kSecond + 1, true, ""}, {-3600 * kSecond, false, "01:09:59"},
      {-1, false, "10:00"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.spanTicks);
    now = DateTime{d.playerData.lastAdTime.ticks + c.spanTicks, DateTime::Kind::Local};
    engine->Frame(kDt);
    EXPECT_EQ(Shown(s.adButtons), c.open);
    // The offer and the countdown take turns: whenever one is shown the other is hidden.
    EXPECT_EQ(Shown(s.adTimers), !c.open);
    if (!c.open) {
      EXPECT_EQ(s.adTimer->text, c.text);
    }
  }
}

TEST_F(CarSelectorTest, TheRewardGivesOneFreeSpinStoresTheTimeAndSavesBothFiles) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  // Eleven minutes ago, just past the wait, so the reward is due.
  d.playerData.lastAdTime = DateTime{now.ticks - 11 * 60 * kSecond, DateTime::Kind::Local};
  d.safeData.coin1 = 40;
  CarSelector& s = Open();
  s.showAd();
  // The handler is called directly, with no ad involved, to test the reward by itself.
  s.HandleUserEarnedReward();
  EXPECT_FALSE(Shown(s.adMenu));
  EXPECT_FLOAT_EQ(d.safeData.coin1, 40) << "100 given and spent again on the free spin";
  EXPECT_NE(s.autoMoveTarget, -1) << "the spin runs";
  EXPECT_EQ(d.playerData.lastAdTime, now);
  EXPECT_EQ(SavedPlayer().lastAdTime, now);
  EXPECT_FLOAT_EQ(SavedSafe().coin1, 40);
  // The same reward reported again (a handler subscribed twice): no second spin.
  const SafeData before = d.safeData;
  s.HandleUserEarnedReward();
  // Comparing the whole record covers coins, cars and colours at once, so a second payment or
  // prize of any kind would be noticed.
  EXPECT_EQ(d.safeData, before);
  engine->Frame(kDt);
  EXPECT_FALSE(Shown(s.adButtons));
  EXPECT_EQ(s.adTimer->text, "09:59");
}

TEST_F(CarSelectorTest, AnAdAskedForBeforeTheTenMinutesAreOverDoesNothing) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  // Half of the wait is over, so the request comes too early.
  d.playerData.lastAdTime = DateTime{now.ticks - 5 * 60 * kSecond, DateTime::Kind::Local};
  CarSelector& s = Open();
  s.runAd();
  auto* notes = NotificationManager::instance.get();
  // The spinner may not have been created at all, which counts as not shown just as a hidden one
  // does.
  EXPECT_FALSE(notes->canvasLoad && notes->canvasLoad->activeSelf()) << "no spinner, no request";
  EXPECT_FALSE(notes->canvasToast);
}

TEST_F(CarSelectorTest, AFailedAdLeavesTheOfferOpenAndTheNextWatchedAdGivesTheSpin) {
  DataManager& d = Boot(Table(Prices(8, 100)));
  const DateTime last{now.ticks - 11 * 60 * kSecond, DateTime::Kind::Local};
  d.playerData.lastAdTime = last;
  // Less than a spin costs, so the free spin at the end can only be paid from the reward.
  d.safeData.coin1 = 30;
  CarSelector& s = Open();
  NotificationManager& notes = *NotificationManager::instance;
  AdManager& ads = *AdManager::instance;
  s.showAd();
  s.runAd();
  ASSERT_EQ(network->current().loads, 1);
  EXPECT_TRUE(notes.canvasLoad && notes.canvasLoad->activeSelf()) << "the spinner while the ad loads";
  // The test plays the network's part and reports the failure; the frame after it lets the
  // notifications react.
  network->current().OnAdFailedToLoad("No fill");
  engine->Frame(kDt);
  EXPECT_FALSE(notes.canvasLoad->activeSelf());
  ASSERT_TRUE(notes.canvasToast);
  EXPECT_EQ(notes.canvasToast->GetComponentInChildren<Toast>(true)->message->text, "Failed to load ad No fill");
  // A failed ad must not start a new ten-minute wait or change the coins.
  EXPECT_EQ(d.playerData.lastAdTime, last);
  EXPECT_FLOAT_EQ(d.safeData.coin1, 30);
  EXPECT_TRUE(Shown(s.adButtons)) << "the offer stays open";
  EXPECT_TRUE(Shown(s.adMenu));

  s.runAd();  // the same ad object tries again and this time plays to the end
  FakeRewarded& ad = network->current();
  // A count of 2 shows that the second request went to the same object; a newly created ad would
  // stand at 1.
  ASSERT_EQ(ad.loads, 2);
  // Reporting the ad as loaded is what makes the game show it, with no further click.
  ad.OnAdLoaded();
  EXPECT_TRUE(ad.shown);
  EXPECT_TRUE(ads.video);
  ad.OnAdOpening();
  // The reward comes while the ad is still open, before the closing event, and is handed out at
  // once.
  ad.Earn();
  EXPECT_FALSE(ads.video) << "the garage clears video once the reward is handed out";
  EXPECT_EQ(d.playerData.lastAdTime, now);
  EXPECT_FLOAT_EQ(d.safeData.coin1, 30) << "100 given and spent on the free spin";
  EXPECT_NE(s.autoMoveTarget, -1);
  EXPECT_FALSE(Shown(s.adMenu));
  // Closing the ad afterwards must leave the reward as it is: the offer stays closed and the
  // countdown starts from the full wait.
  ad.OnAdClosed();
  engine->Frame(kDt);
  EXPECT_FALSE(Shown(s.adButtons));
  EXPECT_EQ(s.adTimer->text, "09:59");
}

}  // namespace
