#include "hud/result_card.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_manager.h"
#include "engine/core/number_text.h"
#include "race/run_progress.h"

using namespace kelvo;

namespace {
const Color kUnshown(0.5f, 0.5f, 0.5f, 1);  // an unearned star's grey
void Show(const Ref<GameObject>& g, bool on) {
  if (GameObject* o = g.get(); o && o->activeSelf() != on) o->SetActive(on);
}
}  // namespace

void ResultCard::Begin(const Payout& payout) {
  payout_ = payout;
  count_ = ResultCount{};
  count_.stars = std::clamp(payout.stars, 0, int(stars.size()));
  count_.coins = payout.coins;
  count_.diamonds = payout.diamonds;
  count_.coinsBefore = payout.coinTotal - payout.coins;
  count_.diamondsBefore = payout.diamondTotal - payout.diamonds;
  active_ = true;
  age_ = 0;
  SetText(newBestText, payout.improvement > 0 ? "NEW BEST  " + GapText(-payout.improvement) : "NEW BEST");
  SetText(unlockedText, payout.unlocked);
  for (size_t i = 0; i < missed.size(); ++i) Show(missed[i], i < payout.missed.size() && payout.missed[i]);
  earnedColor_.clear();
  for (const auto& r : stars) {
    Image* img = r ? r->GetComponent<Image>() : nullptr;
    earnedColor_.push_back(img ? img->color : Color::white());  // as the panel's screen set them
  }
  count_.Step(0);
  Apply();
}

void ResultCard::Skip() {
  if (!active_) return;
  count_.Skip();
  age_ = std::max(age_, count_.total() + kPopSeconds);
  Apply();
}

void ResultCard::Update() {
  if (!active_) return;
  const float dt = Time::unscaledDeltaTime();
  age_ += dt;
  if (count_.Step(dt) > 0)
    if (SoundManager* s = SoundManager::instance.get()) s->PlayCoin();
  Apply();
}

void ResultCard::Apply() {
  // Star k turns from grey to its colour at its time, with a pop over its size and back.
  for (size_t i = 0; i < stars.size(); ++i) {
    RectTransform* r = stars[i].get();
    if (!r) continue;
    float s = 1;
    if (int(i) < count_.stars) {
      const bool shown = int(i) < count_.starsShown();
      if (Image* img = r->GetComponent<Image>()) img->color = shown ? earnedColor_[i] : kUnshown;
      const float since = age_ - float(i + 1) * ResultCount::kStarStep;
      if (shown && since < kPopSeconds) s = 1 + 0.35f * std::sin(std::max(0.0f, since) / kPopSeconds * 3.14159f);
    }
    r->transform().SetLocalScale({s, s, 1});
  }
  SetText(coins, "+" + std::to_string(count_.coinsShown()));
  SetText(diamonds, "+" + std::to_string(count_.diamondsShown()));
  SetText(coinTotal, std::to_string(count_.coinTotalShown()));
  SetText(diamondTotal, std::to_string(count_.diamondTotalShown()));
  Show(newBest, payout_.newBest && count_.done());
  Show(unlocked, !payout_.unlocked.empty() && count_.done());
}
