// The boot scene (build index 0): the process-wide singletons that must exist before the
// first scene change, and the boot screen that loads the main menu behind its cover.
#include "content/scenes/scenes_internal.h"

#include "ads/ad_manager.h"
#include "audio/sound_manager.h"
#include "content/cars/cars.h"
#include "content/panels.h"
#include "content/portrait_card.h"
#include "content/ui_kit.h"
#include "data/data_manager.h"
#include "engine/ui/ui.h"
#include "flow/flow.h"
#include "notify/notifications.h"
#include "online/kelvo_network_manager.h"

using namespace kelvo;

namespace content {
namespace {

using palette::kGold;
using palette::kInk;
const Color kTrackDark = Color::Hex(0x17325e);  // the progress bar's groove

// The singletons, in start-up order: the data singleton first (it loads the saves that the
// others read), then sound, notifications, the service client, the scene loader and ads.
void CreateSingletons() {
  GameObject* dataObject = GameObject::Create("DataManager");
  DataManager* data = dataObject->AddComponent<DataManager>();
  FillCarTable(*data);
  CreateSoundManager();
  GameObject::Create("NotificationManager")->AddComponent<NotificationManager>();
  KelvoNetworkManager::ApplySettings();
  GameObject::Create("KelvoNetworkManager")->AddComponent<KelvoNetworkManager>();
  GameObject::Create("LevelLoader")->AddComponent<LevelLoader>();
  CreateAdManager();
  InstallHouseAdArt();
  InstallPortraitCard();
}

}  // namespace

void BuildBootScene(SceneBuildContext&) {
  CreateSingletons();

  GameObject* screen = GameObject::Create("BootScreen");
  screen->AddComponent<Canvas>();
  screen->AddComponent<RectTransform>();

  AddSkyBackdrop(&screen->transform());

  Text* title = MakeLabel(&screen->transform(), "KELVO RALLY", 170, Color::white(), TextAnchor::MiddleCenter,
                          {0.5f, 0.5f}, {0.5f, 0.5f}, {1600, 255}, {0, 90});
  title->outlineColor = kInk;
  title->outlineWidth = 6;
  title->shadowColor = Color(0, 0, 0, 0.3f);
  title->shadowOffset = {0, -10};
  MakeLabel(&screen->transform(), "hold to drive  -  release to brake", 44, palette::kBadgeOutline,
            TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {1600, 66}, {0, -30}, FontStyle::Normal);

  // The progress bar: a dark track and a gold fill whose horizontal scale is the fill.
  auto* track = MakeRect(&screen->transform(), "LoadingTrack", {0.5f, 0.5f}, {0.5f, 0.5f}, {760, 34}, {0, -200});
  auto* trackImage = track->gameObject().AddComponent<Image>();
  trackImage->color = Color(kTrackDark.r, kTrackDark.g, kTrackDark.b, 0.55f);
  trackImage->cornerRadius = 17;
  auto* bar = MakeRect(&track->transform(), "LoadingBar", {0.0f, 0.5f}, {0.0f, 0.5f}, {760, 34}, {0, 0});
  auto* barImage = bar->gameObject().AddComponent<Image>();
  barImage->color = kGold;
  barImage->cornerRadius = 17;
  barImage->shade = 0.2f;
  bar->transform().SetLocalScale({0.0f, 1.0f, 1.0f});

  // The cover over everything: "open" fades it away, "close" brings it back.
  auto* cover = MakeRect(&screen->transform(), "Cover", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  cover->Stretch();
  auto* coverImage = cover->gameObject().AddComponent<Image>();
  coverImage->color = kInk;
  cover->gameObject().AddComponent<CanvasGroup>();
  auto* transition = cover->gameObject().AddComponent<MenuTransitonManager>();
  AddCoverAnimator(cover->gameObject(), 0.5f);

  auto* logo = screen->AddComponent<entrylogo>();
  logo->loading = Ref<GameObject>(&bar->gameObject());
  logo->menuTransiton = Ref<MenuTransitonManager>(transition);
}

}  // namespace content
