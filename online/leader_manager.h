// The leaderboard screen, the entrance to online play, and what it does to start an online
// race and to pay the service's prizes.
//
//   LeaderManager     the screen's controller: name entry and registration, the race and
//                     season boards around the player's row (rows pooled), the countdowns
//                     of the race period and the season, the prize poll when a period ends,
//                     the 600 s refresh, profiles; the opponent choice, startRace and
//                     setupPrizeInfo with the two result panels.
//   LeaderPlayerSlot  one board row; its button opens the row player's profile.
//   profileLeader     the profile panel's script: its race button races the profiled player.
//
// WHEN THINGS RUN
//   Start   (the first active frame of the screen) hides the row template, notes the real
//           time and opens online play (setupMenu): the name entry without a name, else a
//           getprize and the race board at once.
//   Update  while the screen is shown: countdown, poll, refresh. Hidden, it does not run;
//           the countdown catches up with the real time on its next frame.
//
// PRIZES
//   Every getprize goes through PrizeClaims (online/prize_claims.h): one in flight at a
//   time, each prize credited once, and the safe record saved at once after prize money is
//   credited (the service has already marked it paid). A reply that arrives after the
//   screen is gone still credits the money.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "career/prizes.h"
#include "data/vx_records.h"
#include "engine/core/core.h"
#include "engine/ui/ui.h"

class MenuTransitonManager;
class LeaderManager;

class LeaderPlayerSlot : public kelvo::Behaviour {
 public:
  kelvo::Ref<LeaderManager> leaderManager;
  kelvo::Ref<kelvo::Text> leaderRanks, leaderNames, leaderScores;
  kelvo::Ref<kelvo::Image> background;  // the row button's background
  std::string name;
  float score = 0;
  int32_t rank = 0;

  void setSlot(const std::string& name, float score, int32_t rank);
  // The row's button: the profile of the row's player.
  void setOponent();
};

class profileLeader : public kelvo::Behaviour {
 public:
  kelvo::Ref<LeaderManager> leaderManager;
  std::string name;
  float score = 999;  // s; 999 when the player has no race time

  void setProfile(const std::string& name, float score);
  // The profile's race button: this player as the opponent, then startRace.
  void raceProfile();
};

class LeaderManager : public kelvo::Behaviour {
 public:
  // ---- scene data (the screen's layout, content/scenes/menu_leaderboard.cpp) ----
  std::shared_ptr<const kelvo::Prefab> slot;  // board row template (a LeaderPlayerSlot)
  kelvo::Ref<kelvo::RectTransform> raceScrollContent;
  kelvo::Ref<kelvo::ScrollRect> scrollRect;
  kelvo::Ref<kelvo::GameObject> inputNameBox;
  kelvo::Ref<kelvo::InputField> inputName;
  kelvo::Ref<kelvo::Text> timer;
  kelvo::Ref<kelvo::Text> viewText;     // the board's title: kRaceTitle or kSeasonTitle
  kelvo::Ref<kelvo::Text> timerLabel;   // the line over the countdown, for the board shown
  kelvo::Ref<kelvo::GameObject> emptyBoard;  // shown over the list while the board has no rows
  // Shown while the service cannot be reached; its RETRY button calls retry().
  kelvo::Ref<kelvo::GameObject> offlineBox;
  kelvo::Ref<kelvo::Text> offlineText;
  // What cannot work without the service: not interactable while offline.
  std::vector<kelvo::Ref<kelvo::Button>> onlineButtons;
  kelvo::Ref<kelvo::GameObject> profile;
  kelvo::Ref<kelvo::Text> profileName, profileRank, profileTime, profileWRank, profileWTime;
  std::array<kelvo::Ref<kelvo::Text>, 12> profilemedals;
  std::vector<kelvo::Ref<kelvo::Text>> medals;  // not written
  kelvo::Color playerColor = kelvo::Color::Hex(0xffd54a);
  kelvo::Color nonplayerColor = kelvo::Color::Hex(0xffffff);

  kelvo::Ref<kelvo::GameObject> resultMenu, resultMenu2;
  kelvo::Ref<kelvo::Text> resultRank, resultCoin, resultDiamond, seasonRewardpoints;
  kelvo::Ref<kelvo::Text> resultRank2, resultCoin2, resultDiamond2;
  kelvo::Ref<kelvo::Image> resultCar, resultMedal, resultCar2, resultMedal2;
  std::array<std::shared_ptr<kelvo::Texture2D>, 6> medalsImage;  // 1st, 2nd, 3rd, top 10, top 50, top 100
  std::array<kelvo::Color, 6> medalsColor{};                     // tint per medal, with the image
  std::array<int32_t, 10> f1points = kelvo::vx::kSeasonPoints;  // season points per place 1..10

  // ---- state ----
  std::vector<kelvo::Ref<LeaderPlayerSlot>> pool;
  bool isSeason = false;
  std::optional<std::vector<kelvo::VXScore>> raceLeader, seasonLeader;
  kelvo::Ref<LeaderPlayerSlot> thisplayerslot;
  double racetime = 0, seasontime = 0;  // s left in the race period and the season
  float lastRealtime = 0;
  float lastUpdate = 0;

  static constexpr float kRefreshSeconds = 600;
  static constexpr double kPollSeconds = 10;
  static constexpr float kNoTime = 999.999f;  // s: a player without a race time
  static constexpr const char* kRaceTitle = "RACE BOARD";
  static constexpr const char* kSeasonTitle = "SEASON BOARD";
  static constexpr const char* kRaceTimerLabel = "TODAY'S RACE ENDS IN";
  static constexpr const char* kSeasonTimerLabel = "SEASON ENDS IN";
  static constexpr const char* kOfflineText =
      "The leaderboard cannot be reached right now. Check your connection and try again.";
  // A profile value the player has none of yet, in place of a bare "N/A".
  static constexpr const char* kNoRank = "not ranked yet";
  static constexpr const char* kNoRaceTime = "no race yet";
  static constexpr const char* kNoPoints = "no points yet";

  void Start() override;
  void Update() override;

  // Opening online play: a fresh circuit race, then the name entry or the standing and
  // the race board.
  void setupMenu();
  void registUser();
  void setupRaceLeader(const std::string& name);
  void setupSeasonLeader(const std::string& name);
  void setupLeaderList(const std::vector<kelvo::VXScore>& leader, const std::string& playername, bool isSeason);
  LeaderPlayerSlot* getLeaderPlayerSlot(kelvo::Transform* parent);
  void clearLeaderPlayerSlot();
  void SnapToPlayer();
  void togleSeason();
  void myProfile();
  void showprofile(const std::string& name);
  void hideprofile();
  // RETRY on the offline notice: asks the service again for what the screen shows.
  void retry();
  bool offline() const { return offline_; }

  void setOponent(const std::string& oponentname, float score);
  void startRace();
  void setupPrizeInfo(const kelvo::VXUser& u);
  void hideResultMenu();
  void hideResultMenu2();

  // Sends getprize (one at a time, with its prize claim); on success setupPrizeInfo.
  void requestPrize();

  // The countdown text: days:hours:minutes:seconds of `seconds` (season) or
  // hours:minutes:seconds (race), each at least two digits.
  static std::string CountdownText(double seconds, bool season);
  // The default decimal text of a 32-bit float: its shortest round-trip form.
  static std::string FloatText(float v);

  // The requests this screen sent, by selector (tests and the headless online run).
  int requestsSent = 0;
  bool starting = false;  // a race start is on its way (getrecord/getcircuit sent)
  std::string lastStartError;  // the `m` of the last refused start

 private:
  void ApplyOpponentChoice(const std::vector<kelvo::VXScore>& rows, const std::string& playername);
  // The race or season board: held rows at once, else its request.
  void ShowBoard(bool season, const std::string& name);
  void ShowMedal(int32_t rank, kelvo::Image* medal, kelvo::Image* car);
  // The title, the countdown's label and its text for the board now selected.
  void ShowBoardLabels();
  // A request of this screen got no answer (service down, no network) or got one.
  void SetOffline(bool offline);
  bool offline_ = false;
  int32_t SeasonPoints(int32_t rank) const;  // f1points of a race board's place, 0 past the tenth
  static void LoadCircuit(int32_t circuitid);
};
