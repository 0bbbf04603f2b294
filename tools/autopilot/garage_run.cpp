/*
 * Carries out a garage plan by tapping the garage's buttons: it buys the listed cars and colours,
 * selects the last one listed, then spins for prizes. Step is called once per frame and moves
 * through phases, mostly waiting for a dialog, the selector or the player's data to show that the
 * last tap took effect. The purchases loop through one central phase until nothing on the list is
 * left to buy. The free functions parse a purchase from text and report the car raced and the
 * garage's saved state.
 */
#include "tools/autopilot/garage_run.h"

#include <charconv>

#include "data/data_manager.h"
#include "data/save_files.h"
#include "engine/core/core.h"
#include "engine/core/number_text.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "menus/car_selector.h"
#include "race/race.h"

using namespace kelvo;

namespace autopilot {

namespace {

constexpr int kFramesBetweenSteps = 8;  // lets a tap land and the carousel move before the next

DataManager* Data() { return DataManager::instance.get(); }

// An index outside the table is labelled "?", so a message can still name it.
std::string CarLabel(int car) {
  DataManager* d = Data();
  std::string name = d && car >= 0 && car < d->carCount() ? d->carDatas[size_t(car)].carname : "?";
  return "car " + std::to_string(car) + " (" + name + ")";
}

// The selector's select button can be pressed (the choice shown is not the one in force).
bool SelectEnabled(const CarSelector& sel) {
  GameObject* holder = sel.selectButton.get();
  if (!holder || !holder->activeInHierarchy()) return false;
  Button* b = holder->GetComponentInChildren<Button>(true);
  return b && b->interactable;
}

}  // namespace

// On failure out may already be half written: "1:x" sets out.first to 1 before it is refused.
bool ParseBuy(std::string_view text, std::pair<int, int>& out, std::string& error) {
  const size_t colon = text.find(':');
  // The digits must fill the whole piece, so "1:2:3" is refused: the part after the first colon,
  // "2:3", is not used up.
  auto number = [](std::string_view s, int& v) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v >= 0;
  };
  if (colon == std::string_view::npos || !number(text.substr(0, colon), out.first) ||
      !number(text.substr(colon + 1), out.second)) {
    error = "--buy wants CAR:COLOUR with two 0-based indexes, for example 1:2, not \"" + std::string(text) + "\"";
    return false;
  }
  return true;
}

// Works from what the scene renders, not from the saved choice, so that a caller can compare the
// two. The car is the table row whose material a renderer shares, and the colour is the index of
// that material's current texture in the row.
std::optional<std::pair<int, int>> RacedCarAndColour() {
  DataManager* d = Data();
  GameManager* gm = GameManager::instance.get();
  RaceCar* car = gm ? gm->driver.get() : nullptr;
  if (!d || !car) return std::nullopt;
  for (MeshRenderer* r : car->gameObject().GetComponentsInChildren<MeshRenderer>())
    for (int i = 0; i < d->carCount(); ++i) {
      const CarData& row = d->carDatas[size_t(i)];
      if (!row.carMat || r->sharedMaterial != row.carMat) continue;
      for (size_t c = 0; c < row.textures.size(); ++c)
        if (row.carMat->mainTexture == row.textures[c]) return std::make_pair(i, int(c));
      // The car is known but its texture is not in the row; -1 matches no valid colour index.
      return std::make_pair(i, -1);
    }
  return std::nullopt;
}

// Returns bare fields without outer braces, to be placed inside a larger JSON object. Colours form
// one inner array per car: two cars with two colours each could give [[true,false],[true,true]].
std::string GarageFieldsFromSaves() {
  DataManager* d = Data();
  if (!d) return "\"selectedCar\":null,\"selectedColor\":null,\"ownedCars\":null,\"ownedColors\":null";
  SaveFiles files(d->saveSettings());
  auto player = files.readPlayer();
  auto safe = files.readSafe();
  std::string s;
  s += "\"selectedCar\":" + (player ? std::to_string(player->selectedCar) : std::string("null"));
  s += ",\"selectedColor\":" + (player ? std::to_string(player->selectedColor) : std::string("null"));
  if (!safe) return s + ",\"ownedCars\":null,\"ownedColors\":null";
  s += ",\"ownedCars\":[";
  for (size_t i = 0; i < safe->ownedCars.size(); ++i) s += std::string(i ? "," : "") + (safe->ownedCars[i] ? "true" : "false");
  s += "],\"ownedColors\":[";
  for (int car = 0; car < safe->ownedColors.cars; ++car) {
    s += car ? ",[" : "[";
    for (int c = 0; c < safe->ownedColors.colors; ++c)
      s += std::string(c ? "," : "") + (safe->ownedColors.get(car, c) ? "true" : "false");
    s += "]";
  }
  return s + "]";
}

// Looked up afresh on each call, so no pointer is kept from one frame to the next; null while the
// active scene has no selector.
CarSelector* GarageRun::selector() const {
  for (GameObject* root : SceneManager::GetActiveScene().GetRootGameObjects()) {
    auto found = root->GetComponentsInChildren<CarSelector>();
    if (!found.empty()) return found.front();
  }
  return nullptr;
}

GarageRun::Result GarageRun::Fail(const std::string& why) {
  failure_ = "garage: " + why;
  phase_ = Phase::Failed;
  return Result::Failed;
}

void GarageRun::Enter(Phase p) {
  phase_ = p;
  wait_ = 0;
}

bool GarageRun::Tap(const std::string& name) {
  if (tap_.busy()) return false;
  if (tap_.Tap(name)) return true;
  if (wait_ > maxWait_) Fail(tap_.error());
  return false;
}

// Moves in one direction only, with a tap on every eighth frame of the phase, and returns true
// once the selector shows the wanted car.
bool GarageRun::GotoCar(int car) {
  CarSelector* sel = selector();
  if (!sel) return false;
  if (sel->selectedCar == car) return true;
  if (wait_ % kFramesBetweenSteps == 0) Tap("GarageNext");
  return false;
}

// Does at most one phase's work per call and returns Running until the plan is done or has failed.
// The tapper is stepped first, before the phase can ask it for a new tap.
GarageRun::Result GarageRun::Step() {
  tap_.Step();
  if (phase_ == Phase::Done) return Result::Done;
  if (phase_ == Phase::Failed) return Result::Failed;
  ++wait_;
  // The limit applies to each phase entry, since Enter clears wait_. SpinWait is left out because
  // it tests the same limit itself and names the spin in its message.
  if (wait_ > maxWait_ && phase_ != Phase::SpinWait) return Fail("a garage step waited too long (a screen that never came)");
  DataManager* d = Data();
  CarSelector* sel = selector();
  if (!d) return Fail("no game data");
  const bool haveBuys = !plan_.buys.empty();
  // Once item_ has passed the end, the last purchase stays the target so that it can be selected.
  // With 1:2 and 3:0 listed, item_ values 0, 1 and 2 give 1:2, 3:0 and 3:0 again.
  const std::pair<int, int> target = item_ < plan_.buys.size() ? plan_.buys[item_]
                                     : haveBuys                 ? plan_.buys.back()
                                                                : std::make_pair(-1, -1);
  const int car = target.first, colour = target.second;
  switch (phase_) {
    case Phase::Open:
      if (sel && sel->setUp() && IsShown("GarageScreen")) {
        Enter(Phase::Check);
        return Result::Running;
      }
      // Taps on frames 1, 31, 61 and so on, which leaves the screen time to open between tries.
      if (wait_ % 30 == 1) Tap("GarageButton");
      if (wait_ > maxWait_) return Fail("the garage never opened");
      return Result::Running;
    case Phase::Check:
      // The whole list is checked before anything is bought, so a bad later entry cannot stop the
      // run after an earlier one was paid for.
      for (auto [c, k] : plan_.buys) {
        if (c < 0 || c >= d->carCount())
          return Fail("there is no car " + std::to_string(c) + " (the table has " + std::to_string(d->carCount()) + ")");
        if (k < 0 || size_t(k) >= d->carDatas[size_t(c)].textures.size())
          return Fail(CarLabel(c) + " has no colour " + std::to_string(k));
        if ((c == d->vxc1 || c == d->vxc2) && !d->safeData.ownsCar(c))
          return Fail(CarLabel(c) + " is a prize car of the leaderboards and cannot be bought");
      }
      if (plan_.seed && sel) sel->SeedDraws(*plan_.seed);
      Enter(haveBuys ? Phase::Goto : Phase::Spin);
      return Result::Running;
    case Phase::Goto:
      if (!GotoCar(car)) return Result::Running;
      if (wait_ < kFramesBetweenSteps) return Result::Running;  // let the last step settle
      // Each purchase comes back here, and ownership decides what is next. For 1:2 with neither
      // owned, the first pass buys car 1, the next buys colour 2 unless it is owned by then, and
      // the last moves item_ on.
      if (item_ < plan_.buys.size()) {
        if (!d->safeData.ownsCar(car)) {
          buyingColour_ = false;
          if (Tap("GarageBuy")) Enter(Phase::BuyOpen);
        } else if (!d->safeData.ownedColors.get(car, colour)) {
          buyingColour_ = true;
          if (Tap("GarageColor" + std::to_string(colour))) Enter(Phase::Colour);
        } else {
          ++item_;
          Enter(Phase::Goto);
        }
      } else if (Tap("GarageColor" + std::to_string(colour))) {
        Enter(Phase::Select);
      }
      return Result::Running;
    case Phase::Colour:
      // The buy button is tapped only after the selector shows the wanted colour, as the tap
      // itself names no colour.
      if (!sel || sel->selectedTexture != colour || wait_ < kFramesBetweenSteps) return Result::Running;
      if (Tap("GarageBuy")) Enter(Phase::BuyOpen);
      return Result::Running;
    case Phase::BuyOpen:
      if (!IsShown("BuyDialog") || wait_ < 20) return Result::Running;  // the dialog's opening
      if (Tap("BuyConfirm")) Enter(Phase::BuyWait);
      return Result::Running;
    case Phase::BuyWait: {
      // Success is judged by ownership in the game data, not by the dialog. After 60 frames
      // without it, the purchase is taken as refused for lack of diamonds.
      const bool bought = buyingColour_ ? d->safeData.ownedColors.get(car, colour) : d->safeData.ownsCar(car);
      if (!bought) {
        if (wait_ > 60)
          return Fail("not enough diamonds to buy " + std::string(buyingColour_ ? "colour " + std::to_string(colour) + " of " : "") +
                      CarLabel(car) + " (it costs " + std::to_string(sel ? sel->currentPrice : 0) + ", coin2 is " +
                      ShortDecimal(d->safeData.coin2) + ")");
        return Result::Running;
      }
      if (IsShown("BuyDialog")) return Result::Running;  // closing
      Enter(Phase::Goto);
      return Result::Running;
    }
    case Phase::Select:
      if (!sel || sel->selectedTexture != colour || wait_ < kFramesBetweenSteps) return Result::Running;
      // A disabled button is no failure when this car and colour are already in use; the player's
      // data tells the two cases apart.
      if (SelectEnabled(*sel)) {
        if (Tap("GarageSelect")) Enter(Phase::SelectWait);
      } else if (d->playerData.selectedCar == car && d->playerData.selectedColor == colour) {
        Enter(Phase::Spin);  // already the car in use
      } else {
        return Fail("the select button of " + CarLabel(car) + " in colour " + std::to_string(colour) + " is not offered");
      }
      return Result::Running;
    case Phase::SelectWait:
      if (d->playerData.selectedCar == car && d->playerData.selectedColor == colour) Enter(Phase::Spin);
      return Result::Running;
    case Phase::Spin:
      // Running out of coins ends the garage part as done, even with fewer spins made than the
      // plan asked for.
      if (spinsDone_ >= plan_.spins || d->safeData.coin1 < CarSelector::kSpinCost) {
        Enter(Phase::Done);
        return Result::Done;
      }
      if (Tap("GarageSpin")) Enter(Phase::SpinRun);
      return Result::Running;
    case Phase::SpinRun:
      if (!IsShown("SpinDialog") || wait_ < 20) return Result::Running;
      // Noted before the tap, so that SpinWait can recognise the payment by a lower coin1.
      coinsBeforeSpin_ = d->safeData.coin1;
      if (Tap("SpinRun")) Enter(Phase::SpinWait);
      return Result::Running;
    case Phase::SpinWait:
      // Paid, and the carousel has come to rest on the prize.
      if (d->safeData.coin1 < coinsBeforeSpin_ && sel && sel->autoMoveTarget == -1 && !IsShown("SpinDialog")) {
        ++spinsDone_;
        Enter(Phase::Spin);
      } else if (wait_ > maxWait_) {
        return Fail("spin " + std::to_string(spinsDone_ + 1) + " did not start or never stopped");
      }
      return Result::Running;
    case Phase::Done:
      return Result::Done;
    case Phase::Failed:
      return Result::Failed;
  }
  return Result::Running;
}

}  // namespace autopilot
