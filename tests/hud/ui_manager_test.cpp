// [HUD] the level race interface on the real Level 1 scene (time 7 s, damage 50 %, one
// checkpoint): the judging of a finish (texts, colours, stars, best time, coins and
// diamonds, what is saved), the next-level rule, the practice row, game over, the timer's
// rounding, pause, restart and Escape.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/data_manager.h"
#include "data/save_files.h"
#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "hud/race_coach.h"
#include "hud/result_card.h"
#include "race/race_prefs.h"
#include "hud/ui_manager.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/autopilot.h"

namespace {

using namespace kelvo;

// The HUD paints an objective's text green when it was met and red when it was missed, and the
// finish test compares these exact values.
const Color kGreen(0, 1, 0, 1), kRed(1, 0, 0, 1);
// Gold marks the stars that were earned and grey the rest, filled from the left up to the star
// count.
const Color kGold(1, 200 / 255.0f, 46 / 255.0f, 1), kGrey(0.5f, 0.5f, 0.5f, 1);

// Reads the file as raw bytes; binary mode keeps line-end bytes from being translated. A file that
// can't be opened gives an empty vector, so a caller that compares before and after must first
// check that the first read held something.
std::vector<char> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class LevelHudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new game is constructed before the assignment frees an old one, so a test that wants a
    // second boot calls TearDown first and doesn't hold two games at once.
    game = std::make_unique<test_support::HeadlessGame>("hud");
    ASSERT_TRUE(game->Boot("Levels/Level1"));
    ASSERT_TRUE(game->StartRace());
    gm = test_support::HeadlessGame::race();
    ui = UiManager::current();
    data = test_support::HeadlessGame::data();
    ASSERT_TRUE(gm && ui && data && gm->driver);
    // The expected texts "1/1" and "0/1" depend on this single checkpoint.
    ASSERT_EQ(gm->trackChepoints.size(), 1u);
  }
  void TearDown() override { game.reset(); }
  void Frames(int n) { game->Frames(n); }
  // Rounds to the nearest whole frame at 60 per second: 1.9 s is 114 frames and 0.3 s is 18. Plain
  // truncation could lose a frame when the float product falls just under a whole number.
  void Seconds(float s) { Frames(int(s * 60.0f + 0.5f)); }
  // Looks at the whole parent chain, so a panel under a hidden parent counts as hidden, and so
  // does an unset reference.
  bool Shown(const Ref<GameObject>& p) { return p && p->activeInHierarchy(); }
  // An unset label yields a text that no case expects, so the comparison fails readably instead of
  // crashing.
  std::string TextOf(const Ref<Text>& t) { return t ? t->text : "<none>"; }

  // A finish of `time` s with `passed` of the checkpoints, `damage` and `coins` taken on the
  // track; returns once the result panel is shown.
  void Finish(float time, int passed, float damage, int coins, bool runCount = true) {
    gm->time = time;
    Frames(1);  // the timer (and lastTime) follows the race clock
    for (size_t i = 0; i < gm->trackChepoints.size(); ++i) gm->trackChepoints[i]->activated = int(i) < passed;
    gm->driver->damage = damage;
    gm->coinsGathered = coins;
    gm->finished = true;
    Seconds(1.9f);
    ASSERT_FALSE(ui->result().shown) << "the panel waits 2 s after the finish";
    // The car heals a little every frame: hold the given damage up to the frame that judges.
    for (int i = 0; i < 12 && !ui->result().shown; ++i) {
      gm->driver->damage = damage;
      Frames(1);
    }
    ASSERT_TRUE(ui->result().shown);
    ASSERT_TRUE(Shown(ui->menuVictory));
    // What the panel shows is checked once its count has run out.
    ResultCard* card = ui->GetComponent<ResultCard>();
    ASSERT_TRUE(card);
    if (!runCount) return;
    for (int i = 0; i < 60 * 4 && card->counting(); ++i) Frames(1);
    ASSERT_FALSE(card->counting());
  }

  std::unique_ptr<test_support::HeadlessGame> game;
  GameManager* gm = nullptr;
  UiManager* ui = nullptr;
  DataManager* data = nullptr;
};

TEST_F(LevelHudTest, AFinishIsJudgedRewardedAndSaved) {
  struct Case {
    const char* what;
    int storedStars;
    float storedTime;
    float time;
    int passed;
    float damage;
    int trackCoins;
    const char* texts[3];
    bool met[3];
    int stars;
    int coins;  // the "+" figure
    int diamonds;
    float bestAfter;
    bool newBest;
  };
  const Case cases[] = {
      {"first finish with three stars", 0, 0, 6.8f, 1, 23.7f, 5, {"6.8/7 s", "1/1", "23/50%"}, {1, 1, 1}, 3, 5 + 15 + 10, 3,
       6.8f, true},
      {"three stars again: no bonus, track coins still paid", 3, 6.8f, 6.9f, 1, 0, 5, {"6.9/7 s", "1/1", "0/50%"},
       {1, 1, 1}, 3, 5, 0, 6.8f, false},
      {"one star to two: +5, no diamonds; faster without the time star still best", 1, 9.0f, 8.0f, 1, 10.5f, 0,
       {"8.0/7 s", "1/1", "10/50%"}, {0, 1, 1}, 2, 5, 0, 8.0f, true},
      {"exactly the time, damage 50.9 reads 50", 0, 0, 7.0f, 1, 50.9f, 0, {"7.0/7 s", "1/1", "50/50%"}, {1, 1, 1}, 3, 25, 3,
       7.0f, true},
      {"a missed checkpoint: two stars by time and damage", 0, 0, 6.0f, 0, 10.5f, 0, {"6.0/7 s", "0/1", "10/50%"}, {1, 0, 1}, 2,
       10, 0, 6.0f, true},
      {"fewer stars than stored: nothing but the coins; a slower time stays out", 3, 5.0f, 8.0f, 0, 60.5f, 4,
       {"8.0/7 s", "0/1", "60/50%"}, {0, 0, 0}, 0, 4, 0, 5.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    data->playerData.stars[0] = c.storedStars;
    data->playerData.times[0] = c.storedTime;
    const float coin1 = data->safeData.coin1, coin2 = data->safeData.coin2;
    Finish(c.time, c.passed, c.damage, c.trackCoins);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(TextOf(ui->menuVictoryValues[size_t(i)]), c.texts[i]) << i;
      EXPECT_EQ(ui->menuVictoryValues[size_t(i)]->color, c.met[i] ? kGreen : kRed) << i;
      // The stars show the count, not which objectives were met.
      EXPECT_EQ(ui->menuVictoryObjectives[size_t(i)]->color, i < c.stars ? kGold : kGrey) << i;
    }
    EXPECT_EQ(ui->result().stars, c.stars);
    EXPECT_EQ(TextOf(ui->coinsA), "+" + std::to_string(c.coins));
    EXPECT_EQ(TextOf(ui->coinsB), "+" + std::to_string(c.diamonds));
    EXPECT_FLOAT_EQ(data->safeData.coin1, coin1 + float(c.coins));
    EXPECT_FLOAT_EQ(data->safeData.coin2, coin2 + float(c.diamonds));
    EXPECT_EQ(data->playerData.stars[0], std::max(c.storedStars, c.stars));
    EXPECT_FLOAT_EQ(data->playerData.times[0], c.bestAfter);
    EXPECT_EQ(Shown(ui->newBest), c.newBest);
    EXPECT_EQ(gm->coinsGathered, 0) << "credited once";
    // What the files hold is what the screen says.
    SaveFiles files(data->saveSettings());
    auto player = files.readPlayer();
    auto safe = files.readSafe();
    ASSERT_TRUE(player && safe);
    EXPECT_EQ(player->stars[0], data->playerData.stars[0]);
    EXPECT_FLOAT_EQ(player->times[0], c.bestAfter);
    EXPECT_FLOAT_EQ(safe->coin1, data->safeData.coin1);
    EXPECT_FLOAT_EQ(safe->coin2, data->safeData.coin2);
  }
}

TEST_F(LevelHudTest, ARestartAfterTheResultsCreditsNothingTwice) {
  Finish(6.5f, 1, 0, 5);
  // 5 from the track, 15 for three new stars and 10 for reaching three. The total is absolute, so
  // it relies on a save that starts without coins.
  EXPECT_FLOAT_EQ(data->safeData.coin1, 30.0f);
  ui->reset();
  Seconds(0.5f);
  EXPECT_FALSE(Shown(ui->menuVictory));
  EXPECT_TRUE(Shown(ui->menuGame)) << "the race goes on at once, without the objectives";
  EXPECT_FALSE(gm->finished);
  // The helper's check that no panel is shown at 1.9 s also proves that the restart cleared the
  // earlier result and its delay.
  Finish(6.4f, 1, 0, 0);
  EXPECT_EQ(TextOf(ui->coinsA), "+0");
  EXPECT_FLOAT_EQ(data->safeData.coin1, 30.0f);
  // Stars already earned pay nothing more, yet the faster 6.4 s still replaces 6.5 s.
  EXPECT_FLOAT_EQ(data->playerData.times[0], 6.4f);
}

TEST_F(LevelHudTest, TheNextButtonFollowsTheUnlockRuleAndTheBuild) {
  struct Case {
    const char* what;
    int level;          // the row played
    int otherStars;     // stars already on level 2's row
    float time;         // of the run (every checkpoint, no damage)
    bool next;
  };
  // At 8 s the run misses the 7 s limit but keeps the checkpoint and damage stars, which makes the
  // two that level 2 needs. At 100 s with damage 99 only the checkpoint star is left.
  const Case cases[] = {
      {"level 1 with two stars and no others: level 2 (unlock 2) is offered", 0, 0, 8.0f, true},
      {"level 1 with one star: not enough for level 2", 0, 0, 100.0f, false},
      {"the last level never offers one", 29, 0, 10.0f, false},
      {"level 5 with enough stars, but level 6's scene is not in this build", 4, 3, 10.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Twelve stars on the first four rows rule out a shortage of stars, so the unknown scene name
    // is the one thing that can hide the button.
    if (c.level == 4) {
      for (int i = 0; i < 4; ++i) data->playerData.stars[size_t(i)] = 3;
      data->levelDatas[5]->levelScene = "NotInThisBuild";
    }
    // Taking the larger value keeps the 3 stars that the level 5 row has just put here.
    data->playerData.stars[1] = std::max(data->playerData.stars[1], c.otherStars);
    // Changes the row the run is judged by; the loaded scene, with its one checkpoint, stays.
    data->SelectLevel(c.level);
    // Level 1 with one star: time missed and damage over the limit.
    Finish(c.time, 1, c.time > 50 ? 99.0f : 0.0f, 0);
    EXPECT_EQ(Shown(ui->nextButton), c.next);
    EXPECT_EQ(ui->result().next, c.next);
  }
}

TEST_F(LevelHudTest, TheCountShowsTheStarsOneByOneAndLandsExactlyOnThePayout) {
  data->safeData.coin1 = 100;
  data->safeData.coin2 = 4;
  Finish(6.8f, 1, 0, 5, /*runCount=*/false);
  ResultCard* card = ui->GetComponent<ResultCard>();
  const int coins = 5 + 15 + 10, diamonds = 3;  // first finish with three stars
  ASSERT_EQ(ui->result().coins, coins);
  EXPECT_EQ(TextOf(card->coins), "+0");
  EXPECT_EQ(TextOf(card->coinTotal), "100") << "the totals start where they were";
  EXPECT_EQ(ui->menuVictoryObjectives[0]->color, kGrey) << "no star yet";
  EXPECT_FALSE(Shown(ui->newBest)) << "the new best comes after the count";
  int lastCoins = 0, lastStars = 0;
  for (int i = 0; i < 60 * 4 && card->counting(); ++i) {
    Frames(1);
    const int shown = std::stoi(TextOf(card->coins).substr(1));
    EXPECT_GE(shown, lastCoins) << "the count only goes up";
    EXPECT_LE(shown, coins) << "and never past the payout";
    EXPECT_LE(card->count().starsShown() - lastStars, 1) << "one star at a time";
    lastCoins = shown;
    lastStars = card->count().starsShown();
  }
  EXPECT_EQ(TextOf(card->coins), "+" + std::to_string(coins));
  EXPECT_EQ(TextOf(card->diamonds), "+" + std::to_string(diamonds));
  EXPECT_EQ(TextOf(card->coinTotal), std::to_string(int(data->safeData.coin1)));
  EXPECT_EQ(TextOf(card->diamondTotal), std::to_string(int(data->safeData.coin2)));
  EXPECT_EQ(TextOf(card->coinTotal), "130");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ui->menuVictoryObjectives[size_t(i)]->color, kGold) << i;
  EXPECT_TRUE(Shown(ui->newBest));
}

TEST_F(LevelHudTest, ATapSkipsTheCountAndTwoStarsSayWhichObjectiveWasMissed) {
  data->playerData.times[0] = 6.5f;
  Finish(6.0f, 0, 10.5f, 0, /*runCount=*/false);  // time and damage met, the checkpoint missed
  ResultCard* card = ui->GetComponent<ResultCard>();
  ASSERT_TRUE(card->counting());
  Frames(5);
  ASSERT_TRUE(autopilot::TapButton("VictoryPanel"));
  Frames(1);
  Input::InjectMouseButton(0, false);
  Frames(2);
  EXPECT_FALSE(card->counting()) << "the tap ends the count";
  EXPECT_EQ(TextOf(card->coins), "+10");
  EXPECT_EQ(TextOf(card->diamonds), "+0");
  ASSERT_EQ(card->missed.size(), 3u);
  const bool missed[3] = {false, true, false};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Shown(card->missed[size_t(i)]), missed[i]) << i;
  EXPECT_EQ(TextOf(card->newBestText), "NEW BEST  -0.5 s") << "the improvement on the old best";
  EXPECT_TRUE(Shown(card->newBest));
}

TEST_F(LevelHudTest, TheHoldPromptShowsUntilThePlayerHoldsAndNeverAgain) {
  RaceCoach* coach = ui->GetComponent<RaceCoach>();
  ASSERT_TRUE(coach);
  Frames(2);
  EXPECT_TRUE(Shown(coach->holdPrompt)) << "a new player's race waits with the hand";
  Input::InjectKey(KeyCode::Space, true);
  for (int i = 0; i < 30 && !gm->started; ++i) Frames(1);
  ASSERT_TRUE(gm->started);
  Frames(1);
  EXPECT_FALSE(Shown(coach->holdPrompt));
  Input::InjectKey(KeyCode::Space, false);
  RacePrefs stored;
  stored.LoadFrom(RacePrefs::PathIn(data->saveSettings().dataDir));
  EXPECT_TRUE(stored.IsLearnt("hold")) << "kept in race.json";
  ui->reset();
  Frames(30);
  EXPECT_FALSE(gm->started);
  EXPECT_FALSE(Shown(coach->holdPrompt)) << "learnt: not on the restart";
}

// The practice row shares level index 0 with level 1, so a result stored by index would land in
// level 1's row. Three stars in 5.0 s would beat the stored 1 star and 6.5 s, so unchanged values
// show that nothing was written.
TEST_F(LevelHudTest, ThePracticeCoursePaysTrackCoinsAndStoresNothingInLevelOne) {
  data->playerData.stars[0] = 1;
  data->playerData.times[0] = 6.5f;
  data->SelectLevel(30);  // the practice row: level index 0, time 25, damage 30
  ASSERT_EQ(data->currentLevel->levelIndex, 0);
  const float coin1 = data->safeData.coin1;
  Finish(5.0f, 1, 0, 7);
  EXPECT_EQ(ui->result().stars, 3) << "the run is judged against the practice row";
  EXPECT_EQ(TextOf(ui->coinsA), "+7");
  EXPECT_EQ(TextOf(ui->coinsB), "+0");
  EXPECT_FLOAT_EQ(data->safeData.coin1, coin1 + 7);
  EXPECT_EQ(data->playerData.stars[0], 1) << "level 1's stars are untouched";
  EXPECT_FLOAT_EQ(data->playerData.times[0], 6.5f) << "and so is its best time";
  EXPECT_FALSE(Shown(ui->nextButton));
}

TEST_F(LevelHudTest, GameOverPaysNothingAndWritesNoFile) {
  const auto dir = std::filesystem::path(data->saveSettings().dataDir);
  const auto sav = FileBytes(dir / "sav.dat"), saf = FileBytes(dir / "saf.dat");
  // Two missing files would compare as equal, so the first read must have found data.
  ASSERT_FALSE(sav.empty());
  const float coin1 = data->safeData.coin1;
  // Coins are waiting to be credited, so a payout by mistake would show in coin1.
  gm->coinsGathered = 4;
  gm->gameOver = true;
  Seconds(2.9f);
  EXPECT_FALSE(Shown(ui->menuGameOver)) << "the panel waits 3 s";
  EXPECT_FALSE(Shown(ui->menuGame)) << "the controls close at once";
  Seconds(0.3f);
  EXPECT_TRUE(Shown(ui->menuGameOver));
  EXPECT_FLOAT_EQ(data->safeData.coin1, coin1);
  EXPECT_EQ(FileBytes(dir / "sav.dat"), sav);
  EXPECT_EQ(FileBytes(dir / "saf.dat"), saf);
  EXPECT_EQ(data->playerData.stars[0], 0);
}

TEST_F(LevelHudTest, TheTimerShowsTenthsRoundedHalfToEvenAndChangesOnlyWithTheTenth) {
  struct Case {
    float raceTime;
    const char* shown;
  };
  // 2.25 and 2.75 are exact in binary, so they are true ties: 22.5 tenths goes down to the even 22
  // and 27.5 up to the even 28. The timer keeps a trailing zero, unlike the result text "7/7 s".
  for (const Case& c : {Case{2.25f, "2.2"}, Case{2.26f, "2.3"}, Case{2.75f, "2.8"}, Case{0.0f, "0.0"},
                        Case{12.04f, "12.0"}, Case{7.0f, "7.0"}}) {
    SCOPED_TRACE(c.shown);
    gm->time = c.raceTime;
    Frames(1);
    EXPECT_EQ(TextOf(ui->timer), c.shown);
  }
  gm->time = 3.31f;
  Frames(1);
  // A text the HUD would not write itself; it survives only if the next frame leaves the label
  // alone.
  ui->timer->text = "marker";
  gm->time = 3.34f;  // the same tenth: the text is left alone
  Frames(1);
  EXPECT_EQ(TextOf(ui->timer), "marker");
  // The field holds the rounded tenth, not the raw 3.34.
  EXPECT_FLOAT_EQ(ui->lastTime, 3.3f);
}

// Each pass has to end with the race running again, because the next one starts by requiring the
// controls and the timer on screen.
TEST_F(LevelHudTest, PauseEscapeAndLosingFocusFreezeTheRaceAndBringBackTheObjectives) {
  for (const char* how : {"pause button", "Escape", "focus lost"}) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(Shown(ui->menuGame) && Shown(ui->menuTimer));
    int ends = 0;
    // Wrapped in a std::string because == on two char pointers would compare addresses.
    if (std::string(how) == "Escape") {
      Input::InjectKey(KeyCode::Escape, true);
      Frames(1);
      Input::InjectKey(KeyCode::Escape, false);
    } else if (std::string(how) == "focus lost") {
      Application::SetFocused(false);
      Frames(1);
      Application::SetFocused(true);
    } else {
      ui->pause();
    }
    EXPECT_EQ(Time::timeScale(), 0.0f);
    // The panels must still change over while the time scale is 0, or the objectives could not
    // appear.
    Seconds(0.5f);
    EXPECT_TRUE(Shown(ui->menuObjectives));
    EXPECT_FALSE(Shown(ui->menuGame));
    EXPECT_FALSE(Shown(ui->menuTimer));
    // hideAll runs its end action once per panel it closes, and not at all with none open.
    ui->play();
    Seconds(0.5f);
    // The action runs in later frames and writes to ends by reference, so frames must pass before
    // the count is read.
    ui->hideAll([&] { ++ends; });
    Seconds(0.5f);
    EXPECT_EQ(ends, 2) << "the controls and the timer";
    ends = 0;
    ui->hideAll([&] { ++ends; });
    Seconds(0.5f);
    EXPECT_EQ(ends, 0);
    ui->play();
    Seconds(0.5f);
    EXPECT_EQ(Time::timeScale(), 1.0f);
  }
}

TEST_F(LevelHudTest, TheHudTakesThePointerOnlyOnItsPauseButton) {
  // A hold anywhere but the pause button must drive: only the button is under the pointer.
  EventSystem* events = EventSystem::current();
  ASSERT_TRUE(events);
  const int w = Input::screenWidth(), h = Input::screenHeight();
  int hits = 0, samples = 0;
  // Steps of a twelfth of the height and a sixteenth of the width give at least 192 points, well
  // above the 100 demanded below as proof that the grid was walked.
  for (int y = 0; y < h; y += h / 12)
    for (int x = 0; x < w; x += w / 16) {
      ++samples;
      auto r = events->RaycastAll(Vector2(float(x), float(y)));
      if (r.empty()) continue;
      ++hits;
      bool onPause = false;
      // The object hit may be a child of the button, so its parents are searched for the name as
      // well.
      for (const Transform* t = &r.front().gameObject->transform(); t; t = t->parent())
        onPause = onPause || t->gameObject().name == "PauseButton";
      EXPECT_TRUE(onPause) << "(" << x << ", " << y << ") is taken by " << r.front().gameObject->name;
    }
  EXPECT_GT(samples, 100);
  EXPECT_LE(hits, 2) << "the button is small";
}

TEST_F(LevelHudTest, MenuAndNextLeaveBehindTheCoverForTheirScenes) {
  // 6.5 s with the checkpoint and no damage earns three stars, enough for level 2 to be offered.
  Finish(6.5f, 1, 0, 0);
  ASSERT_TRUE(Shown(ui->nextButton));
  ui->next();
  // Leaving takes a number of frames, so the test polls for up to 300 of them, 5 s, and the check
  // below reports a scene that did not arrive.
  for (int i = 0; i < 300 && SceneManager::GetActiveScene().name() != "Levels/Level2"; ++i) Frames(1);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Levels/Level2");
  EXPECT_EQ(data->currentLevel->levelIndex, 1);
  EXPECT_EQ(data->gameMode, 0);
  ASSERT_TRUE(game->StartRace());
  // The interface has to be fetched again: ui still points to the one of the scene that was left.
  UiManager* second = UiManager::current();
  ASSERT_TRUE(second);
  second->quit();
  for (int i = 0; i < 300 && SceneManager::GetActiveScene().name() != "Levels/MainMenu"; ++i) Frames(1);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Levels/MainMenu");
  EXPECT_EQ(Time::timeScale(), 1.0f);
}

}  // namespace
