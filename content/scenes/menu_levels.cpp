// The level list (levelMenu): one tile per row of the level table, six to a row, each with
// the level's name, its three stars and a lock; a level whose scene is not in this build
// carries a "SOON" tag and cannot be started.
#include <string>

#include <cctype>

#include "content/scenes/menu_kit.h"
#include "content/tracks/theme.h"
#include "data/data_manager.h"

using namespace kelvo;

namespace content {
namespace {

using palette::kBlue;
using palette::kInk;
using palette::kInkSoft;

constexpr int kColumns = 6;
constexpr Vector2 kTile{240, 106};
constexpr Vector2 kGap{24, 14};

// The player's star total next to the header, kept current while the list is open.
class StarTotal : public Behaviour {
 public:
  Ref<Text> text;
  void Update() override {
    DataManager* data = DataManager::instance.get();
    Text* t = text.get();
    if (!data || !t) return;
    int sum = 0;
    for (int s : data->playerData.stars) sum += s;
    t->text = std::to_string(sum) + " / " + std::to_string(3 * int(data->levelDatas.size()));
  }
};

void BuildTile(Transform* grid, MenuManager& menu, int i) {
  const int col = i % kColumns, row = i / kColumns;
  const float x = (static_cast<float>(col) - (kColumns - 1) * 0.5f) * (kTile.x + kGap.x);
  const float y = -static_cast<float>(row) * (kTile.y + kGap.y);
  const std::string name = "LevelButton" + std::to_string(i + 1);
  auto* tile = MakeRect(grid, name.c_str(), {0.5f, 1}, {0.5f, 1}, kTile, {x, y});
  auto* bg = AddPanel(tile, Color::white(), 24, false);
  bg->outlineColor = Color::Hex(0xcfe0f7);
  bg->outlineWidth = 3;
  auto* button = tile->gameObject().AddComponent<Button>();
  button->pressedScale = 0.95f;
  auto* level = tile->gameObject().AddComponent<LevelButton>();
  level->button = Ref<Button>(button);
  button->onClick.AddListener([ref = Ref<LevelButton>(level)] {
    if (LevelButton* l = ref.get()) l->loadLevel();
  });

  auto* badge = MakeRect(&tile->transform(), "Badge", {0, 0.5f}, {0, 0.5f}, {80, 80}, {13, 0});
  auto* badgeImg = AddPanel(badge, kBlue, 20, false);
  badgeImg->shade = 0.2f;
  badgeImg->raycastTarget = false;
  level->text = Ref<Text>(MakeLabel(&badge->transform(), std::to_string(i + 1), 44, Color::white(),
                                    TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {80, 80}, {0, 2}));
  // The level's look (its track's theme): a tag in the theme's colours above the stars.
  DataManager* data = DataManager::instance.get();
  const TrackTheme& theme = data && size_t(i) < data->levelDatas.size() ? ThemeForLook(data->levelDatas[size_t(i)]->look)
                                                                        : ThemeForTrack("Level" + std::to_string(i + 1));
  auto* look = MakeRect(&tile->transform(), "Look", {1, 0}, {1, 0}, {138, 24}, {-12, 6});
  auto* lookImg = AddPanel(look, theme.nearRidge, 13, false);
  lookImg->outlineColor = theme.verge;
  lookImg->outlineWidth = 2;
  lookImg->raycastTarget = false;
  std::string lookName = theme.name;
  for (char& ch : lookName) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  MakeLabel(&look->transform(), lookName, 18, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {138, 24}, {0, 1})
      ->shadowColor = Color(0, 0, 0, 0.35f);
  auto star = StarTexture();
  for (int s = 0; s < 3; ++s) {
    auto* st = MakeRect(&tile->transform(), "Star", {1, 0.5f}, {1, 0.5f}, {44, 44},
                        {-12.0f - static_cast<float>(2 - s) * 46.0f, 12});
    auto* img = st->gameObject().AddComponent<Image>();
    img->sprite = star;
    img->color = menu.starlocked;
    img->raycastTarget = false;
    level->stars.emplace_back(img);
  }

  // The lock: a grey veil with a padlock over the whole tile.
  auto* lock = MakeRect(&tile->transform(), "Locked", {0.5f, 0.5f}, {0.5f, 0.5f}, kTile, {0, 0});
  AddPanel(lock, Color(0.86f, 0.89f, 0.93f, 0.92f), 24, false)->raycastTarget = false;
  // The padlock: a rounded shackle (a grey arch with the veil's colour inside) over its body.
  auto* shackle = MakeRect(&lock->transform(), "Shackle", {0.5f, 0.5f}, {0.5f, 0.5f}, {40, 46}, {-50, 12});
  AddPanel(shackle, kInkSoft, 20, false)->raycastTarget = false;
  AddPanel(MakeRect(&shackle->transform(), "Inside", {0.5f, 0.5f}, {0.5f, 0.5f}, {24, 30}, {0, 0}),
           Color(0.87f, 0.9f, 0.94f, 1), 12, false)
      ->raycastTarget = false;
  auto* body = MakeRect(&lock->transform(), "Body", {0.5f, 0.5f}, {0.5f, 0.5f}, {56, 42}, {-50, -12});
  AddPanel(body, kInkSoft, 9, false)->raycastTarget = false;
  // The stars that open it, at the right: a star and the number.
  auto* lockStars = MakeRect(&lock->transform(), "LockStars", {1, 0.5f}, {1, 0.5f}, {92, 50}, {-14, 12});
  auto* lockStar = lockStars->gameObject().AddComponent<Image>();
  lockStar->sprite = StarTexture();
  lockStar->color = menu.starunlocked;
  lockStar->raycastTarget = false;
  lockStars->SetSizeDelta({48, 48});
  auto* need = MakeLabel(&lockStars->transform(), "", 34, kInk, TextAnchor::MiddleRight, {0, 0.5f}, {1, 0.5f},
                         {70, 50}, {-4, 0});
  level->locked = Ref<GameObject>(&lock->gameObject());
  level->lockStars = Ref<GameObject>(&lockStars->gameObject());
  level->lockStarsText = Ref<Text>(need);

  // Not in this build: a tag over the stars (the disabled tint greys the tile).
  auto* soon = MakeRect(&tile->transform(), "Missing", {1, 0.5f}, {1, 0.5f}, {140, 50}, {-14, 0});
  AddPanel(soon, palette::kOrange, 25, false)->raycastTarget = false;
  MakeLabel(&soon->transform(), "SOON", 30, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f},
            {140, 50}, {0, 1});
  soon->gameObject().SetActive(false);
  level->missing = Ref<GameObject>(&soon->gameObject());
}

}  // namespace

void BuildLevelListScreen(MenuBuild& b) {
  GameObject* screen = MakeScreen(b, "LevelListScreen");
  Transform* t = &screen->transform();
  MakeLabel(t, "SELECT LEVEL", 52, kInk, TextAnchor::MiddleLeft, {0, 1}, {0, 1}, {700, 80}, {130, -18});
  Button* back = Named(MakeRoundButton(t, "LevelBack", "<", kBlue, {0, 1}, {26, -14}, 84), "LevelBackButton");
  Bind(back, b.menu, [](MenuManager& m) {
    m.exit();
    m.main();
  });
  auto* totalStar = MakeRect(t, "TotalStar", {1, 1}, {1, 1}, {56, 56}, {-250, -30});
  auto* starImg = totalStar->gameObject().AddComponent<Image>();
  starImg->sprite = StarTexture();
  starImg->color = b.menu.starunlocked;
  starImg->raycastTarget = false;
  auto* total = screen->AddComponent<StarTotal>();
  total->text = Ref<Text>(MakeLabel(t, "0 / 90", 46, kInk, TextAnchor::MiddleLeft, {1, 1}, {1, 1}, {200, 80},
                                    {-40, -18}));

  auto* grid = MakeRect(t, "Grid", {0.5f, 1}, {0.5f, 1}, {1560, 600}, {0, -106});
  auto* manager = grid->gameObject().AddComponent<LevelManager>();
  b.menu.levelManager = Ref<LevelManager>(manager);
  DataManager* data = DataManager::instance.get();
  const int rows = data ? int(data->levelDatas.size()) : DataManager::LevelCount();
  // One step per tile, so that the boot screen's bar has something to show.
  Ref<RectTransform> gridRef(grid);
  Ref<MenuManager> menuRef(b.menu);
  for (int i = 0; i < rows; ++i)
    b.ctx.Step([gridRef, menuRef, i] {
      if (RectTransform* g = gridRef.get(); g && menuRef.get()) BuildTile(&g->transform(), *menuRef.get(), i);
    });
  b.ctx.Step([gridRef] {
    if (RectTransform* g = gridRef.get())
      if (auto* m = g->gameObject().GetComponent<LevelManager>()) m->Refill();
  });
  b.menu.levelMenu = Ref<GameObject>(screen);
  // The nav bar's PLAY opens this list: while the list is up its tiles are what to press.
  HideNavWhileOpen(b, screen, {"PlayButton"});
}

}  // namespace content
