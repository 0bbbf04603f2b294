// CarSelector: the garage carousel and shop, the prize spin and the ad reward.
//
// [SECTION] helpers
// [SECTION] set-up and frame step
// [SECTION] carousel
// [SECTION] shop
// [SECTION] prize spin
// [SECTION] ad reward
#include "menus/car_selector.h"

#include <algorithm>
#include <cstdio>

#include "ads/ad_manager.h"
#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "flow/flow.h"
#include "notify/notifications.h"

using namespace kelvo;

// [SECTION] helpers

namespace {

void Click() {
  if (SoundManager* s = SoundManager::instance.get()) s->PlayButtonClick();
}

// Panels open and close through their transition when they have one; a plain object is
// switched on and off at once.
void ShowPanel(GameObject* panel) {
  if (!panel) return;
  panel->SetActive(true);
  if (auto* t = panel->GetComponent<MenuTransitonManager>()) t->open([] {});
}

// A panel with a transition stays active until its closing ends. One that is already off is left
// alone, so no transition starts on it.
void HidePanel(GameObject* panel) {
  if (!panel || !panel->activeSelf()) return;
  if (auto* t = panel->GetComponent<MenuTransitonManager>()) {
    Ref<GameObject> ref(panel);
    t->close([ref] {
      if (GameObject* p = ref.get()) p->SetActive(false);
    });
  } else {
    panel->SetActive(false);
  }
}

void SetActive(const Ref<GameObject>& o, bool on) {
  if (GameObject* g = o.get()) g->SetActive(on);
}

DataManager* Data() { return DataManager::instance.get(); }

// The reward is handed out: interstitials may come again.
void SetRewardedAdDone() {
  if (AdManager* ads = AdManager::instance.get()) ads->video = false;
}

// Here t is the share of the remaining way, not a distance: from 0 to -10 with t = 0.1 gives -1,
// and t = 1 lands on the target.
Vector3 MoveTowards(Vector3 from, Vector3 to, float t) { return from + (to - from) * t; }

}  // namespace

void Turntable::Update() { transform().Rotate(Vector3::up(), degreesPerSecond * Time::unscaledDeltaTime()); }

// Returns 0 when there is no DataManager, so a caller that tests for 0 is covered for both cases
// and never reaches Mod with a zero divisor.
int CarSelector::carCount() const {
  DataManager* d = Data();
  return d ? d->carCount() : 0;
}

bool CarSelector::owned(int car) const {
  DataManager* d = Data();
  return d && d->safeData.ownsCar(car);
}

bool CarSelector::colorOwned(int car, int color) const {
  DataManager* d = Data();
  return d && d->safeData.ownedColors.get(car, color);
}

// [SECTION] set-up and frame step

void CarSelector::Start() {
  DataManager* data = Data();
  const int n = carCount();
  // On this exit setUp_ stays false, which turns Update, next and prev into no-ops.
  if (!data || n == 0 || !showcaseItem) {
    KLOG_ERROR("CarSelector: %s; the garage stays empty",
               !data ? "no DataManager" : n == 0 ? "the car table is empty" : "no slot template");
    return;
  }
  // The pool needs its full size before the first getGraphics call, which ignores an index beyond
  // it. setupCarList also has to run before the loop, because selectedCar decides which cars the
  // slots show.
  carPooler.assign(size_t(n), Ref<GameObject>());
  setupCarList();
  showcaseItems.clear();
  // The middle slot, i = 2, holds the selected car. As step is negative, the slots rest at x = 20,
  // 10, 0, -10 and -20; with 8 cars and car 0 selected they show cars 6, 7, 0, 1 and 2.
  for (int i = 0; i < 2 * sideSlots + 1; ++i) {
    GameObject* o = Instantiate(*showcaseItem, &transform());
    ShowcaseItem* slot = o->GetComponent<ShowcaseItem>();
    if (!slot) slot = o->AddComponent<ShowcaseItem>();
    PlaceSlot(*slot, step * float(i - sideSlots));
    o->SetActive(true);
    showcaseItems.emplace_back(slot);
    getGraphics(data->carDatas[size_t(Mod(i + selectedCar - sideSlots, n))], *slot,
                Mod(i + selectedCar - sideSlots, n));
  }
  setUp_ = true;
  setupSelectorUI();
}

void CarSelector::PlaceSlot(ShowcaseItem& slot, float x) {
  Vector3 p = slot.transform().localPosition();
  p.x = x;
  slot.transform().SetLocalPosition(p);
}

void CarSelector::Update() {
  if (!setUp_) return;
  // The rest position follows from the index in the vector. next and prev therefore only reorder
  // the slots, and the gliding happens here.
  for (size_t i = 0; i < showcaseItems.size(); ++i)
    if (ShowcaseItem* slot = showcaseItems[i].get()) moveItemTo(*slot, step * float(int(i) - sideSlots), int(i));

  if (Animator* a = spinAnimator.get(); a && a->enabled() && a->gameObject().activeInHierarchy()) {
    DataManager* d = Data();
    a->SetBool("Blink", d && d->safeData.coin1 >= kSpinCost);
  }
  // Runs after the slots have moved, so a step taken by the spin starts to glide on the following
  // frame.
  if (autoMoveTarget != -1) autoMoveTargetUpdate();

  if (DataManager* d = Data()) {
    const bool open = adAllowed();
    SetActive(adButtons, open);
    SetActive(adTimers, !open);
    if (!open)
      if (Text* t = adTimer.get()) t->text = CountdownText(d->playerData.lastAdTime, clock());
  }
}

void CarSelector::moveItemTo(ShowcaseItem& item, float x, int index) {
  // Covers a tenth of the remaining way in a frame of 0.02 s. The cap matters for frames longer
  // than 0.2 s, which would otherwise carry the slot past its target.
  const float t = std::min(5.0f * Time::deltaTime(), 1.0f);
  // The centre slot grows to full size and the others shrink to half.
  const float s = index == sideSlots ? 1.0f : 0.5f;
  Transform& tr = item.transform();
  tr.SetLocalScale(MoveTowards(tr.localScale(), Vector3(s, s, s), t));
  Vector3 p = tr.localPosition();
  tr.SetLocalPosition(MoveTowards(p, Vector3(x, 0, p.z), t));
}

// [SECTION] carousel

void CarSelector::setupCarList() {
  DataManager* d = Data();
  if (!d || d->carDatas.empty()) return;
  selectedCar = d->playerData.selectedCar;
  selectedTexture = d->playerData.selectedColor;
  if (selectedCar < 0 || selectedCar >= carCount()) selectedCar = 0;  // hackCheck ran on the same rule
  // Copies the saved colour into the car table, where getGraphics and next or prev read it. The
  // index is not checked here; getGraphics tests it before use.
  d->carDatas[size_t(selectedCar)].currentTexture = selectedTexture;
}

void CarSelector::getGraphics(CarData& carData, ShowcaseItem& slot, int index) {
  Transform& s = slot.transform();
  // Models shown here earlier stay parented to the slot. They are switched off and not destroyed,
  // because the pool hands them out again.
  for (int i = 0; i < s.childCount(); ++i) s.GetChild(i)->gameObject().SetActive(false);
  if (index < 0 || size_t(index) >= carPooler.size()) return;
  // One model per car is made on first display and then moved between slots, so a car hangs below
  // one slot at a time.
  if (!carPooler[size_t(index)]) {
    const Prefab* look = carData.driver ? carData.driver->subPrefab(kCarGraphicsPart) : nullptr;
    if (!look) {
      KLOG_ERROR("CarSelector: car %d (%s) has no graphics part", index, carData.carname.c_str());
      return;
    }
    carPooler[size_t(index)] = Ref<GameObject>(Instantiate(*look));
  }
  GameObject* model = carPooler[size_t(index)].get();
  if (!model) return;
  model->transform().SetParent(&s, false);
  // The model may come from another slot, so its local transform is reset to fit this one.
  model->transform().SetLocalPosition({0, 0, 0});
  model->transform().SetLocalRotation(Quaternion::identity());
  model->transform().SetLocalScale({1, 1, 1});
  if (carData.carMat) {
    const int tex = carData.currentTexture;
    // The texture goes on the material held in the car table, which is why selectColor and runBuy
    // can recolour a car without calling this method. An owned car with an index out of range
    // keeps the texture it has.
    if (owned(index) && tex >= 0 && size_t(tex) < carData.textures.size())
      carData.carMat->mainTexture = carData.textures[size_t(tex)];
    else if (!owned(index))
      carData.carMat->mainTexture = blackTexture;
  }
  model->SetActive(true);
}

void CarSelector::next() {
  Click();
  DataManager* d = Data();
  const int n = carCount();
  if (!setUp_ || !d || n == 0 || showcaseItems.empty()) return;
  Ref<ShowcaseItem> taken = showcaseItems.front();
  // The slot leaving one end jumps straight to the other, at step * 2 = -20, so it does not glide
  // across the whole row. The other four then move up by one place.
  if (ShowcaseItem* s = taken.get()) PlaceSlot(*s, step * float(int(showcaseItems.size()) - sideSlots - 1));
  showcaseItems.erase(showcaseItems.begin());
  showcaseItems.push_back(taken);
  selectedCar = Mod(selectedCar + 1, n);
  // Each car keeps its own last viewed colour, so returning to a car brings that colour back.
  selectedTexture = d->carDatas[size_t(selectedCar)].currentTexture;
  // Only the slot that wrapped needs a new car, two places ahead of the centre. With 8 cars, going
  // from car 7 selects 0 and loads car 2.
  const int shown = Mod(selectedCar + sideSlots, n);
  if (ShowcaseItem* s = taken.get()) getGraphics(d->carDatas[size_t(shown)], *s, shown);
  setupSelectorUI();
}

void CarSelector::prev() {
  Click();
  DataManager* d = Data();
  const int n = carCount();
  if (!setUp_ || !d || n == 0 || showcaseItems.empty()) return;
  // The mirror of next: the last slot jumps to x = 20 and becomes the first. With 8 cars, going
  // back from car 0 selects 7 and loads car 5; Mod keeps both indices from going negative.
  Ref<ShowcaseItem> taken = showcaseItems.back();
  if (ShowcaseItem* s = taken.get()) PlaceSlot(*s, step * float(-sideSlots));
  showcaseItems.pop_back();
  showcaseItems.insert(showcaseItems.begin(), taken);
  selectedCar = Mod(selectedCar - 1, n);
  selectedTexture = d->carDatas[size_t(selectedCar)].currentTexture;
  const int shown = Mod(selectedCar - sideSlots, n);
  if (ShowcaseItem* s = taken.get()) getGraphics(d->carDatas[size_t(shown)], *s, shown);
  setupSelectorUI();
}

void CarSelector::setupSelectorUI() {
  DataManager* d = Data();
  if (!d || selectedCar < 0 || selectedCar >= carCount()) return;
  const CarData& car = d->carDatas[size_t(selectedCar)];
  // While a spin turns the carousel the name would run ahead of the car gliding in: it
  // shows once the carousel stops on the prize.
  if (Text* t = carname.get()) t->text = autoMoveTarget != -1 ? kSpinningName : car.carname;
  const bool carOwned = owned(selectedCar);
  for (size_t i = 0; i < colors.size(); ++i) {
    Image* swatch = colors[i].get();
    if (!swatch) continue;
    Transform* parent = swatch->transform().parent();
    const bool show = carOwned && i < car.textures.size();
    if (parent) parent->gameObject().SetActive(show);
    if (show && i < car.mainColor.size()) swatch->color = car.mainColor[i];
  }
  ShowCharacter();
  setupSelectButton();
}

void CarSelector::ShowCharacter() {
  const bool known = selectedCar >= 0 && size_t(selectedCar) < characters.size();
  // A car without an entry gets zeros, which empties the bars instead of leaving the previous
  // car's values.
  const CarCharacter c = known ? characters[size_t(selectedCar)] : CarCharacter{};
  const std::pair<Image*, float> bars[] = {{speedBar.get(), c.speed}, {gripBar.get(), c.grip}, {airBar.get(), c.air}};
  for (auto [bar, value] : bars)
    if (bar) bar->fillAmount = std::clamp(value, 0.0f, 1.0f);
}

void CarSelector::setupSelectButton() {
  DataManager* d = Data();
  if (!d || selectedCar < 0 || selectedCar >= carCount()) return;
  const bool carOwned = owned(selectedCar);
  const career::Offer offer = career::OfferFor(d->world(), selectedCar, selectedTexture);
  const bool forSale = offer.forSale();
  if (forSale) {
    currentPrice = offer.price;
    if (Text* t = price.get()) t->text = std::to_string(currentPrice);
  }
  SetActive(selectButton, offer.kind == career::Offer::Kind::Owned);
  SetActive(buyButton, forSale);
  const char* state = carOwned ? "OWNED" : offer.kind == career::Offer::Kind::PrizeCar ? "PRIZE CAR" : "LOCKED";
  const bool inUse = selectedCar == d->playerData.selectedCar && selectedTexture == d->playerData.selectedColor;
  if (GameObject* holder = selectButton.get())
    if (Button* b = holder->GetComponentInChildren<Button>(true)) b->interactable = !inUse;
  if (Text* t = carState.get()) t->text = inUse ? "IN USE" : state;
  if (Text* t = selectCaption.get()) t->text = inUse ? "IN USE" : "SELECT";
  if (Text* t = prizeHint.get()) {
    t->gameObject().SetActive(offer.kind == career::Offer::Kind::PrizeCar);
    t->text = selectedCar == d->vxc1 ? "Win it: finish a race period first on the race board."
                                     : "Win it: finish a season first on the season board.";
  }
}

// [SECTION] shop

void CarSelector::selectColor(int i) {
  Click();
  DataManager* d = Data();
  if (!d || selectedCar < 0 || selectedCar >= carCount()) return;
  CarData& car = d->carDatas[size_t(selectedCar)];
  // A colour on view is a preview: nothing is saved until submit or runBuy. An index out of range
  // changes nothing, though the buttons are still refreshed.
  if (i >= 0 && size_t(i) < car.textures.size()) {
    car.currentTexture = i;
    selectedTexture = i;
    if (car.carMat) car.carMat->mainTexture = car.textures[size_t(i)];
  }
  setupSelectButton();
}

void CarSelector::submit() {
  Click();
  DataManager* d = Data();
  if (!d) return;
  // A car the player lacks leads to the buy dialog and leaves the saved race choice as it was.
  if (!owned(selectedCar)) {
    showBuy();
    return;
  }
  d->playerData.selectedColor = selectedTexture;
  d->playerData.selectedCar = selectedCar;
  d->saveData();
  // Refreshes the button after the save, so the pair just chosen reads "IN USE".
  setupSelectButton();
}

void CarSelector::showBuy() {
  Click();
  // An owned car in an owned colour has nothing to sell; the dialog then shows what it held.
  if (!(owned(selectedCar) && colorOwned(selectedCar, selectedTexture)))
    if (Text* t = buyPrice.get()) t->text = std::to_string(currentPrice);
  if (Text* t = buyLine.get())
    t->text = owned(selectedCar) ? "Unlock this colour with diamonds to race in it." : "Unlock it with diamonds to race it.";
  ShowPanel(buyMenu.get());
}

void CarSelector::hideBuy() {
  Click();
  HidePanel(buyMenu.get());
}

void CarSelector::runBuy() {
  Click();
  DataManager* d = Data();
  if (!d || selectedCar < 0 || selectedCar >= carCount()) return;
  career::World world = d->world();
  if (!career::Buy(world, selectedCar, selectedTexture)) return;
  CarData& car = d->carDatas[size_t(selectedCar)];
  if (car.carMat && car.currentTexture >= 0 && size_t(car.currentTexture) < car.textures.size())
    car.carMat->mainTexture = car.textures[size_t(car.currentTexture)];
  setupSelectorUI();
  HidePanel(buyMenu.get());
}

// [SECTION] prize spin

void CarSelector::showSpin() {
  Click();
  ShowPanel(spinMenu.get());
}

void CarSelector::hideSpin() {
  Click();
  HidePanel(spinMenu.get());
}

int CarSelector::drawPrizeCar() {
  DataManager* d = Data();
  if (!d) return -1;
  return career::DrawPrizeCar(d->world(), [this] { return uint32_t(rng_()); });
}

void CarSelector::runSpin() {
  Click();
  DataManager* d = Data();
  if (!d || carCount() == 0) return;
  if (d->safeData.coin1 < kSpinCost) return;
  const int car = drawPrizeCar();
  if (car < 0) return;
  career::World world = d->world();
  const career::SpinResult spin = career::Spin(world, car);
  if (!spin.spun) return;
  autoMoveRounds = 1;
  autoMoveTarget = car;
  // A spin during a spin: the payout still waiting for its toast is added, not replaced, so
  // the toast announces everything paid.
  if (!spin.newCar) prizediamons = prizediamons == -1 ? spin.payout : prizediamons + spin.payout;
  HidePanel(spinMenu.get());
}

void CarSelector::autoMoveTargetUpdate() {
  auto countdownStep = [this] {
    autoMoveInterval -= Time::deltaTime();
    if (autoMoveInterval < 0) {
      next();
      autoMoveInterval = kSpinStepSeconds;
      return true;
    }
    return false;
  };
  if (selectedCar != autoMoveTarget) {
    countdownStep();
  } else if (autoMoveRounds > 0) {
    if (countdownStep()) autoMoveRounds -= 1;
  } else {
    autoMoveTarget = -1;
    setupSelectorUI();  // the prize's name, now that it stands in the centre
    if (DataManager* d = Data(); d && selectedCar >= 0 && selectedCar < carCount())
      if (Toast* t = wintoast.get()) {
        t->setText("YOU WON " + d->carDatas[size_t(selectedCar)].carname + "!");
        t->gameObject().SetActive(true);
      }
    if (prizediamons != -1) {
      if (Toast* t = prizetoast.get()) {
        t->setText("+" + std::to_string(prizediamons));
        t->gameObject().SetActive(true);
      }
      prizediamons = -1;
    }
  }
}

// [SECTION] ad reward

void CarSelector::showAd() {
  Click();
  ShowPanel(adMenu.get());
}

void CarSelector::hideAd() {
  Click();
  HidePanel(adMenu.get());
}

bool CarSelector::adAllowed() const {
  DataManager* d = Data();
  return d && career::AdRewardDue(d->playerData, clock());
}

std::string CarSelector::CountdownText(DateTime lastAdTime, DateTime now) {
  // 9 - minutes : 59 - seconds of the span since the last reward, so 3 min 20 s after it
  // reads 06:39. With the clock set back before lastAdTime the span is negative and that
  // rule would print fields such as "12:79"; the time left is shown instead, in whole
  // fields (hours only when there are any), counted the same way.
  const int64_t spanTicks = now.ticks - lastAdTime.ticks;
  int64_t spanSeconds = spanTicks / DateTime::kTicksPerSecond;
  // Division truncates towards zero, so half a second before lastAdTime would count as 0. Going
  // down to -1 makes it read 10:00.
  if (spanTicks < 0 && spanTicks % DateTime::kTicksPerSecond != 0) spanSeconds -= 1;  // floor
  // 599 s is 9:59, the first value shown. The lower bound of 0 covers a span of exactly 600 s,
  // when the offer is still closed and the text stays at 00:00.
  const int64_t left = std::max<int64_t>(599 - spanSeconds, 0);
  char buf[48];
  // Only a clock set back can get here. One hour back gives 599 + 3600 = 4199 s, shown as
  // 01:09:59.
  if (left >= 3600)
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(left / 3600),
                  static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
  else
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(left / 60),
                  static_cast<long long>(left % 60));
  return buf;
}

void CarSelector::runAd() {
  Click();
  if (!adAllowed()) return;
  if (NotificationManager* n = NotificationManager::instance.get()) n->showLoad();
  AdManager* ads = AdManager::instance.get();
  if (!ads) {
    KLOG_ERROR("CarSelector: no AdManager; no rewarded ad");
    // No ad will come, so the loading display just shown is taken down again.
    if (NotificationManager* n = NotificationManager::instance.get()) n->hideLoad();
    return;
  }
  // The reward arrives later, when the garage may be gone, so the callback holds a Ref and tests
  // it.
  Ref<CarSelector> self(*this);
  ads->loadRewarded([self](ads::RewardedAd&, const ads::Reward&) {
    if (CarSelector* s = self.get()) s->HandleUserEarnedReward();
  });
}

void CarSelector::HandleUserEarnedReward() {
  DataManager* d = Data();
  if (!d) return;
  // One reward per ten minutes, also when the network reports the same reward twice (a
  // second request made while the first ad was loading subscribes the handler again).
  if (!adAllowed()) {
    KLOG_WARN("CarSelector: a second reward within ten minutes ignored");
    SetRewardedAdDone();
    return;
  }
  HidePanel(adMenu.get());
  career::World world = d->world();
  career::CreditAdReward(world, clock());
  runSpin();
  SetRewardedAdDone();
}
