// The garage part of a career run (--buy CAR:COLOUR ..., --spin N --seed S): before the first
// race the runner opens the garage through its buttons, buys each listed car it does not own
// (which gives the car in colour 0) and then the colour, chooses the last listed pair as the
// car to race, and spins N times while the coins allow, tapping the real buttons only
// (GarageButton, GarageNext, GarageColorK, GarageBuy, BuyConfirm, GarageSelect, GarageSpin,
// SpinRun). It reads the screen's state the way a player reads the screen: which car stands
// in the middle, what is owned, whether the carousel still turns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/autopilot/ui_tap.h"

class CarSelector;

namespace autopilot {

struct GaragePlan {
  std::vector<std::pair<int, int>> buys;  // (car, colour), 0-based, in order
  int spins = 0;
  std::optional<uint32_t> seed;           // the spins' draws; unset: random
  bool empty() const { return buys.empty() && spins == 0; }
};

// "CAR:COLOUR" with two non-negative whole numbers; false with a message otherwise.
bool ParseBuy(std::string_view text, std::pair<int, int>& out, std::string& error);

// The car and colour of the player's car in the running race scene, from what the scene
// shows (the car template its graphics came from and the texture on its body); nullopt
// when no race car is there yet.
std::optional<std::pair<int, int>> RacedCarAndColour();

// The saved possessions and choice as JSON fields (without braces), for the career's line:
// "selectedCar":1,"selectedColor":2,"ownedCars":[...],"ownedColors":[[...],...]
std::string GarageFieldsFromSaves();

class GarageRun {
 public:
  GarageRun(GaragePlan plan, int maxWaitFrames) : plan_(std::move(plan)), maxWait_(maxWaitFrames) {}
  enum class Result { Running, Done, Failed };
  // Once per frame end while the main menu is up.
  Result Step();
  const std::string& failure() const { return failure_; }

 private:
  enum class Phase { Open, Check, Goto, Colour, BuyOpen, BuyWait, Select, SelectWait, Spin, SpinRun, SpinWait, Done, Failed };
  Result Fail(const std::string& why);
  void Enter(Phase p);
  bool Tap(const std::string& name);
  CarSelector* selector() const;
  // Taps "next" until `car` is in the middle; true once it is.
  bool GotoCar(int car);

  GaragePlan plan_;
  int maxWait_;
  UiTapper tap_;
  Phase phase_ = Phase::Open;
  int wait_ = 0;
  size_t item_ = 0;     // the buy being worked on; == buys.size(): the selection, then spins
  int spinsDone_ = 0;
  bool buyingColour_ = false;
  float coinsBeforeSpin_ = 0;
  std::string failure_;
};

}  // namespace autopilot
