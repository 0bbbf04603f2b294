#include "ads/house_ads.h"

#include <map>

#include <cmath>
#include <cstdio>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

using namespace kelvo;

namespace ads {

namespace {

const char* kNoFill = "(no house ad available)";
const char* kNoShow = "(the house ad could not be shown)";

// The house ads' artwork: which car each card shows and what it says.
struct Creative {
  const char* headline;
  const char* line;
  Color body, dark, backdrop;
};
const Creative kCreatives[] = {
    {"KELVO GT", "Win it: finish first on the online race board", Color::Hex(0xf2c230), Color::Hex(0x2b2f3a),
     Color::Hex(0x1b3d7a)},
    {"PHANTOM", "The season champion's car. Race online every day", Color::Hex(0x7b5cff), Color::Hex(0x1d1f29),
     Color::Hex(0x2a1c52)},
    {"DUNE HOPPER", "Big wheels, big jumps. In the garage now", Color::Hex(0xff8a3d), Color::Hex(0x30262a),
     Color::Hex(0x6b3318)},
};
// Taken from the array, so a new card joins the rotation without another change.
constexpr int kCreativeCount = static_cast<int>(sizeof kCreatives / sizeof kCreatives[0]);
constexpr int kRingDots = 24;

// The card's pieces on the game's UI helpers (engine/ui, shared with content/ui_kit.h),
// each centred on its anchor point.
RectTransform* Rect(Transform* parent, const char* name, Vector2 anchor, Vector2 size, Vector2 pos) {
  return MakeRect(parent, name, anchor, {0.5f, 0.5f}, size, pos);
}
Image* Fill(RectTransform* rt, Color c, float radius = 0) {
  auto* img = rt->gameObject().AddComponent<Image>();
  img->color = c;
  img->cornerRadius = radius;
  img->raycastTarget = false;
  return img;
}
Text* Label(Transform* parent, const std::string& s, float size, Color c, Vector2 anchor, Vector2 rect, Vector2 pos,
            FontStyle style = FontStyle::Bold) {
  return MakeLabel(parent, s, size, c, TextAnchor::MiddleCenter, anchor, {0.5f, 0.5f}, rect, pos, style);
}

}  // namespace

// ---- shared state: the timers every house ad runs on ----------------------------------

struct HouseAdNetwork::State : std::enable_shared_from_this<HouseAdNetwork::State> {
  FailMode fail = FailMode::None;
  // Counts cards shown by both kinds of ad together, so an interstitial and the rewarded ad after
  // it show different art.
  int nextCreative = 0;
  struct Task {
    float remaining;  // unscaled seconds
    std::function<void()> fire;
  };
  std::vector<Task> tasks;
  // The object whose Update drives Tick; Schedule makes it on first need.
  Ref<GameObject> host;
  void Schedule(float seconds, std::function<void()> fire);
  void Tick(float dt);
};

namespace {

// Runs the network's timers once per frame on unscaled time; lives across scene loads.
class HouseAdHost : public Behaviour {
 public:
  // Weak, so the host does not keep the state alive once the network and its views are gone;
  // Update then does nothing.
  std::weak_ptr<HouseAdNetwork::State> state;
  void Update() override {
    // The locked pointer holds the state for the whole tick, even if a task drops the last other
    // owner.
    if (auto s = state.lock()) s->Tick(Time::unscaledDeltaTime());
  }
};

// One card on screen: counts its time, shows the close button, grants the reward.
class HouseAdCard : public Behaviour {
 public:
  bool rewarded = false;
  float elapsed = 0;
  bool rewardGiven = false;
  Ref<GameObject> closeButton;
  Ref<GameObject> ringRoot;
  Ref<Text> countdown;
  std::vector<Ref<Image>> ring;
  std::function<void()> onReward;
  std::function<void()> onClosed;

  void Update() override {
    elapsed += Time::unscaledDeltaTime();
    // Escape (a phone's back) closes the card once its close button shows.
    if (Input::GetKeyDown(KeyCode::Escape))
      if (GameObject* b = closeButton.get(); b && b->activeSelf()) {
        Close();
        return;
      }
    if (!rewarded) {
      if (elapsed >= HouseAdNetwork::kCloseAfterSeconds) ShowClose();
      return;
    }
    const float t = std::fmin(elapsed / HouseAdNetwork::kRewardSeconds, 1.0f);
    const int lit = static_cast<int>(std::floor(t * kRingDots + 0.001f));
    for (int i = 0; i < static_cast<int>(ring.size()); ++i)
      if (Image* dot = ring[size_t(i)].get()) dot->color = i < lit ? Color::Hex(0xffc928) : Color(1, 1, 1, 0.25f);
    if (Text* c = countdown.get()) {
      int left = static_cast<int>(std::ceil(HouseAdNetwork::kRewardSeconds - elapsed - 1e-4f));
      c->text = left > 0 ? std::to_string(left) : "OK";
    }
    if (!rewardGiven && elapsed >= HouseAdNetwork::kRewardSeconds) {
      rewardGiven = true;
      if (onReward) {
        auto reward = onReward;
        reward();
      }
      if (GameObject* r = ringRoot.get()) r->SetActive(false);
      ShowClose();
    }
  }

  void Close() {
    // A second click before the object is gone must not raise the close event again.
    if (closed_) return;
    closed_ = true;
    // Copied out before Destroy, so the call below does not depend on when the card's members are
    // freed.
    auto closedAction = onClosed;
    Destroy(&gameObject());
    if (closedAction) closedAction();
  }

 private:
  void ShowClose() {
    if (GameObject* b = closeButton.get(); b && !b->activeSelf()) b->SetActive(true);
  }
  bool closed_ = false;
};

CarArtist& Artist() {
  static CarArtist artist;
  return artist;
}

// The picture of the creative's car, made once per car (null without an artist).
std::shared_ptr<Texture2D> CarPicture(const Creative& art) {
  static std::map<std::string, std::shared_ptr<Texture2D>> made;
  if (!Artist()) return nullptr;
  auto it = made.find(art.headline);
  if (it == made.end()) it = made.emplace(art.headline, Artist()(art.headline, art.backdrop, 1280, 640)).first;
  return it->second;
}

// A chunky side view of a car, drawn in panels (where no picture of the model can be made).
void DrawFlatCar(Transform* p, const Creative& art) {
  auto* car = Rect(p, "Car", {0.5f, 0.5f}, {560, 220}, {0, -40});
  Transform* c = &car->transform();
  Fill(Rect(c, "Cabin", {0.5f, 0.5f}, {300, 110}, {-10, 50}), art.dark, 40);
  Fill(Rect(c, "Window", {0.5f, 0.5f}, {250, 70}, {-10, 55}), Color::Hex(0x9fd8ff), 28);
  auto* body = Fill(Rect(c, "Body", {0.5f, 0.5f}, {560, 120}, {0, -20}), art.body, 48);
  body->shade = 0.25f;
  for (float x : {-170.0f, 170.0f}) {
    Fill(Rect(c, "Wheel", {0.5f, 0.5f}, {130, 130}, {x, -80}), art.dark, 65);
    Fill(Rect(c, "Hub", {0.5f, 0.5f}, {56, 56}, {x, -80}), Color::Hex(0xc9d2df), 28);
  }
}

// The card: a dimmed full screen that holds every tap, a rounded poster with the car, the
// headline and the close button in its corner.
HouseAdCard* BuildCard(const Creative& art, bool rewarded) {
  GameObject* root = GameObject::Create(kHouseAdCardName);
  DontDestroyOnLoad(*root);
  auto* canvas = root->AddComponent<Canvas>();
  canvas->sortingOrder = 1000;  // over every screen, toasts included
  root->AddComponent<RectTransform>();
  Transform* t = &root->transform();

  auto* dim = Rect(t, "Dim", {0.5f, 0.5f}, {0, 0}, {0, 0});
  dim->Stretch();
  Fill(dim, Color(0.03f, 0.05f, 0.1f, 0.88f))->raycastTarget = true;  // holds every tap

  auto* poster = Rect(t, "Poster", {0.5f, 0.5f}, {1180, 760}, {0, 0});
  auto* posterImg = Fill(poster, art.backdrop, 44);
  posterImg->shade = 0.35f;
  posterImg->shadowColor = Color(0, 0, 0, 0.45f);
  posterImg->shadowSoftness = 40;
  posterImg->shadowOffset = {0, -14};
  posterImg->raycastTarget = true;
  Transform* p = &poster->transform();

  // Sun and road behind the car.
  auto* sun = Rect(p, "Sun", {0.5f, 0.5f}, {420, 420}, {0, 40});
  Fill(sun, Color(1, 1, 1, 0.10f), 210);
  auto* road = Rect(p, "Road", {0.5f, 0.5f}, {1180, 120}, {0, -150});
  Fill(road, Color(0, 0, 0, 0.28f));
  for (int i = 0; i < 6; ++i) Fill(Rect(p, "Stripe", {0.5f, 0.5f}, {90, 12}, {-500.0f + i * 200.0f, -150}), Color(1, 1, 1, 0.6f), 6);

  // The car: its own 3D model's picture when the artist gives one, else a chunky side view.
  if (std::shared_ptr<Texture2D> picture = CarPicture(art)) {
    auto* shot = Rect(p, "Car", {0.5f, 0.5f}, {640, 320}, {0, -60});
    Image* img = Fill(shot, Color::white());
    img->sprite = picture;
    img->preserveAspect = true;
  } else {
    DrawFlatCar(p, art);
  }

  auto* badge = Rect(p, "Badge", {0, 1}, {110, 52}, {100, -56});
  Fill(badge, Color(1, 1, 1, 0.9f), 26);
  Label(&badge->transform(), "AD", 32, art.backdrop, {0.5f, 0.5f}, {110, 52}, {0, 1});

  auto* headline = Label(p, art.headline, 110, Color::white(), {0.5f, 1}, {1100, 140}, {0, -150});
  headline->outlineColor = Color(0, 0, 0, 0.35f);
  headline->outlineWidth = 4;
  Label(p, art.line, 44, Color(1, 1, 1, 0.92f), {0.5f, 0}, {1100, 70}, {0, 85}, FontStyle::Normal);

  auto* card = root->AddComponent<HouseAdCard>();
  card->rewarded = rewarded;
  if (rewarded) {
    // The ring takes the corner where the close button comes once the reward is given.
    auto* ringRoot = Rect(p, "Ring", {1, 1}, {150, 150}, {-100, -100});
    for (int i = 0; i < kRingDots; ++i) {
      float a = Mathf::PI * 0.5f - static_cast<float>(i) * 2.0f * Mathf::PI / kRingDots;
      auto* dot = Rect(&ringRoot->transform(), "Dot", {0.5f, 0.5f}, {16, 16}, {std::cos(a) * 62, std::sin(a) * 62});
      card->ring.emplace_back(Fill(dot, Color(1, 1, 1, 0.25f), 8));
    }
    card->countdown = Ref<Text>(Label(&ringRoot->transform(), "5", 56, Color::white(), {0.5f, 0.5f}, {120, 80}, {0, 0}));
    card->ringRoot = Ref<GameObject>(&ringRoot->gameObject());
  }

  // The close button, hidden until the card may be closed.
  auto* close = Rect(p, kHouseAdCloseName, {1, 1}, {96, 96}, {-30, -30});
  auto* closeImg = close->gameObject().AddComponent<Image>();
  closeImg->color = Color::white();
  closeImg->cornerRadius = 48;
  closeImg->shadowColor = Color(0, 0, 0, 0.35f);
  closeImg->shadowSoftness = 14;
  Label(&close->transform(), "X", 50, Color::Hex(0x243045), {0.5f, 0.5f}, {96, 96}, {0, 2});
  auto* button = close->gameObject().AddComponent<Button>();
  Ref<HouseAdCard> self(card);
  button->onClick.AddListener([self] {
    if (HouseAdCard* k = self.get()) k->Close();
  });
  close->gameObject().SetActive(false);
  card->closeButton = Ref<GameObject>(&close->gameObject());
  return card;
}

// ---- the three kinds of ad -------------------------------------------------------------

template <class F, class... A>
void Raise(const F& event, A&&... args) {
  F copy = event;  // a handler may replace the event it runs from
  if (copy) copy(std::forward<A>(args)...);
}

// What the interstitial and the rewarded ad share: the network's state and where the ad is
// in its load -> show -> close round.
struct HouseAdSlot {
  explicit HouseAdSlot(std::shared_ptr<HouseAdNetwork::State> s) : state_(std::move(s)) {}
  std::shared_ptr<HouseAdNetwork::State> state_;
  // At most one is set at a time: loading_, then loaded_, then showing_, then none again after the
  // close.
  bool loaded_ = false, loading_ = false, showing_ = false;
};

// A load takes a moment, then fills, or fails in the "load" failure mode; `onLoaded` runs on a fill.
template <class Ad>
void LoadHouseAd(const std::shared_ptr<Ad>& self, void (*onLoaded)(Ad&)) {
  // A call outside the empty stage is dropped and raises no event of its own.
  if (self->loaded_ || self->loading_ || self->showing_) return;
  self->loading_ = true;
  // The captured self keeps the view alive through the quarter second, even if its owner lets go
  // of it.
  self->state_->Schedule(HouseAdNetwork::kLoadSeconds, [self, onLoaded] {
    // Cleared before any event is raised, so a failure handler may call LoadAd again at once.
    self->loading_ = false;
    // Read when the task fires, not when LoadAd was called, so a mode changed during the wait
    // applies to this load.
    if (self->state_->fail == HouseAdNetwork::FailMode::Load) {
      Raise(self->OnAdFailedToLoad, std::string(kNoFill));
      return;
    }
    self->loaded_ = true;
    if (onLoaded) onLoaded(*self);
  });
}

class HouseInterstitial : public InterstitialAd,
                          public HouseAdSlot,
                          public std::enable_shared_from_this<HouseInterstitial> {
 public:
  explicit HouseInterstitial(std::shared_ptr<HouseAdNetwork::State> s) : HouseAdSlot(std::move(s)) {}
  bool IsLoaded() const override { return loaded_; }
  // No callback on a fill: the interface has no loaded event for interstitials, so callers poll
  // IsLoaded.
  void LoadAd() override { LoadHouseAd<HouseInterstitial>(shared_from_this(), nullptr); }
  void Show() override {
    if (!loaded_ || showing_) {
      KLOG_WARN("house ads: interstitial shown while not loaded; ignored");
      return;
    }
    // One fill pays for one show; IsLoaded is false from here until another load fills.
    loaded_ = false;
    showing_ = true;
    auto self = shared_from_this();
    if (state_->fail == HouseAdNetwork::FailMode::Show) {
      KLOG_INFO("house ads: interstitial failed to show %s; closing it", kNoShow);
      // A zero delay moves the event to a later tick, because the contract forbids raising it
      // inside Show.
      state_->Schedule(0, [self] {
        self->showing_ = false;
        Raise(self->OnAdClosed);
      });
      return;
    }
    // Runs 0, 1, 2, 0 through the cards. The failure branch returns earlier, so a failed show uses
    // up no card.
    const Creative& art = kCreatives[state_->nextCreative++ % kCreativeCount];
    HouseAdCard* card = BuildCard(art, false);
    // The card holds the view through this callback. showing_ is cleared first, so the close
    // handler may start the next load.
    card->onClosed = [self] {
      self->showing_ = false;
      Raise(self->OnAdClosed);
    };
  }

};

class HouseRewarded : public RewardedAd, public HouseAdSlot, public std::enable_shared_from_this<HouseRewarded> {
 public:
  explicit HouseRewarded(std::shared_ptr<HouseAdNetwork::State> s) : HouseAdSlot(std::move(s)) {}
  void LoadAd() override {
    LoadHouseAd<HouseRewarded>(shared_from_this(), [](HouseRewarded& ad) { Raise(ad.OnAdLoaded); });
  }
  void Show() override {
    auto self = shared_from_this();
    if (!loaded_ || showing_ || state_->fail == HouseAdNetwork::FailMode::Show) {
      // Reported from a later tick, even when Show is called from inside the loaded event, as
      // AdManager does.
      state_->Schedule(0, [self] { Raise(self->OnAdFailedToShow, std::string(kNoShow)); });
      return;
    }
    loaded_ = false;
    showing_ = true;
    const Creative& art = kCreatives[state_->nextCreative++ % kCreativeCount];
    HouseAdCard* card = BuildCard(art, true);
    card->onReward = [self] { self->RaiseReward(Reward{"house", 1}); };
    card->onClosed = [self] {
      self->showing_ = false;
      Raise(self->OnAdClosed);
    };
    // Raised on a tick after Show has returned, with the card already built; AdManager takes down
    // its loading sign then.
    state_->Schedule(0, [self] { Raise(self->OnAdOpening); });
  }

};

class HouseBanner : public BannerView {
 public:
  // Nothing to fetch: the strip is built from fixed text at the first Show.
  void LoadAd() override {}
  void Show() override {
    // Built once and then only switched on and off, so later shows reuse the same object.
    if (GameObject* g = strip_.get()) {
      g->SetActive(true);
      return;
    }
    GameObject* root = GameObject::Create("HouseAdBanner");
    DontDestroyOnLoad(*root);
    // Under the full-screen cards, which sort at 1000.
    root->AddComponent<Canvas>()->sortingOrder = 900;
    root->AddComponent<RectTransform>();
    auto* strip = Rect(&root->transform(), "Strip", {0.5f, 0}, {1100, 96}, {0, 56});
    auto* img = Fill(strip, Color::Hex(0x1b3d7a), 20);
    img->raycastTarget = true;
    Label(&strip->transform(), "KELVO RALLY ONLINE  -  race a new circuit every day", 38, Color::white(), {0.5f, 0.5f},
          {1080, 96}, {0, 0});
    strip_ = Ref<GameObject>(root);
  }
  void Hide() override {
    if (GameObject* g = strip_.get()) g->SetActive(false);
  }
  ~HouseBanner() override {
    // The strip outlives scene loads, so no scene change removes it and its owner has to.
    if (GameObject* g = strip_.get()) Destroy(g);
  }

 private:
  Ref<GameObject> strip_;
};

}  // namespace

void HouseAdNetwork::State::Schedule(float seconds, std::function<void()> fire) {
  // Made on first use, and made again if the old host is gone; without one no task would ever
  // fire.
  if (!host.get()) {
    GameObject* go = GameObject::Create("HouseAds");
    DontDestroyOnLoad(*go);
    // Needs a State owned by a shared_ptr, which the network's constructor provides through
    // make_shared.
    go->AddComponent<HouseAdHost>()->state = weak_from_this();
    host = Ref<GameObject>(go);
  }
  tasks.push_back({seconds, std::move(fire)});
}

// Moves due tasks out of the list before firing any, because a task may call Schedule, and a push
// into the list being walked would break the iterators. With dt 0.1 a 0.25 s load fires on the
// third tick. Tasks due in the same tick fire in the order they were scheduled.
void HouseAdNetwork::State::Tick(float dt) {
  std::vector<Task> due;
  for (auto it = tasks.begin(); it != tasks.end();) {
    it->remaining -= dt;
    if (it->remaining <= 0) {
      due.push_back(std::move(*it));
      it = tasks.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& t : due) t.fire();
}

HouseAdNetwork::FailMode HouseAdNetwork::FailModeFromSettings() {
  std::string v = Settings::GetString("ads.fail", "none");
  // An empty setting counts as none and is not logged as unknown.
  if (v == "none" || v.empty()) return FailMode::None;
  if (v == "load") return FailMode::Load;
  if (v == "show") return FailMode::Show;
  KLOG_ERROR("ads.fail: unknown mode \"%s\" (none, load, show); ads work normally", v.c_str());
  return FailMode::None;
}

HouseAdNetwork::HouseAdNetwork(FailMode fail) : state_(std::make_shared<State>()) { state_->fail = fail; }

HouseAdNetwork::~HouseAdNetwork() {
  // Views share the State and may outlive the network, but the host also survives scene loads, so
  // it is removed here.
  if (GameObject* h = state_->host.get()) Destroy(h);
}

void HouseAdNetwork::Initialize(const std::string& appId) {
  KLOG_INFO("house ads: application %s, failure mode %s", appId.c_str(),
            state_->fail == FailMode::None ? "none" : state_->fail == FailMode::Load ? "load" : "show");
}

// The unit id is ignored, and the banner gets no State because it has no timers or failure modes.
std::shared_ptr<BannerView> HouseAdNetwork::CreateBanner(const std::string&) { return std::make_shared<HouseBanner>(); }

std::shared_ptr<InterstitialAd> HouseAdNetwork::CreateInterstitial(const std::string&) {
  return std::make_shared<HouseInterstitial>(state_);
}

std::shared_ptr<RewardedAd> HouseAdNetwork::CreateRewarded(const std::string&) {
  return std::make_shared<HouseRewarded>(state_);
}

HouseAdNetwork::FailMode HouseAdNetwork::failMode() const { return state_->fail; }
// Reaches views already made, since they read the mode from the shared State at each show and at
// the end of each load.
void HouseAdNetwork::SetFailMode(FailMode mode) { state_->fail = mode; }

void SetCarArtist(CarArtist artist) { Artist() = std::move(artist); }

}  // namespace ads
