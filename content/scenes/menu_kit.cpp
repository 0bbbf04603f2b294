#include "content/scenes/menu_kit.h"

#include <algorithm>

#include "content/panels.h"
#include "flow/flow.h"

using namespace kelvo;

namespace content {

using palette::kInk;
using palette::kInkSoft;
using palette::kPanel;

GameObject* MakeScreen(MenuBuild& b, const char* name, Vector2 size, Vector2 pos, bool card) {
  auto* rt = MakeRect(b.screens, name, {0.5f, 0.5f}, {0.5f, 0.5f}, size, pos);
  if (card) AddPanel(rt, kPanel, 40);
  GameObject& go = rt->gameObject();
  go.AddComponent<CanvasGroup>();
  go.AddComponent<MenuTransitonManager>();
  AddPanelAnimator(go, PanelAnimation{0.3f, 0.22f, true, true});
  go.SetActive(false);
  return &go;
}

// The root stretches over its parent and carries the dimming, while the card holds the content.
// Callers add their content to the card, which CardOf finds by name. The close button's name
// matters too, since the garage dialogs look up "Close" to rename it.
GameObject* MakeSubScreen(MenuBuild& b, const char* name, Vector2 size, std::function<void()> onClose) {
  auto* root = MakeRect(b.screens, name, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  root->Stretch();
  GameObject& go = root->gameObject();
  auto* dim = go.AddComponent<Image>();
  dim->color = Color(0.05f, 0.08f, 0.16f, 0.55f);  // holds the taps meant for the screen below
  go.AddComponent<CanvasGroup>();
  go.AddComponent<MenuTransitonManager>();
  AddPanelAnimator(go, PanelAnimation{0.25f, 0.2f, true, false});
  auto* card = MakeRect(&root->transform(), "Card", {0.5f, 0.5f}, {0.5f, 0.5f}, size, {0, 0});
  AddPanel(card, kPanel, 40);
  Button* close = MakeRoundButton(&card->transform(), "Close", "X", palette::kOrange, {1, 1}, {-20, -20}, 84);
  close->onClick.AddListener(std::move(onClose));
  go.SetActive(false);
  return &go;
}

// Looks at direct children only and takes the first one named "Card". A screen without one, such
// as a MakeScreen result, gives back its own transform.
Transform* CardOf(GameObject* subScreen) {
  for (int i = 0; i < subScreen->transform().childCount(); ++i)
    if (subScreen->transform().GetChild(i)->gameObject().name == "Card") return subScreen->transform().GetChild(i);
  return &subScreen->transform();
}

// Anchor and pivot are both at the top centre, so y = -30 leaves 30 units above the label.
Text* MakeHeader(Transform* parent, const std::string& text, float y) {
  return MakeLabel(parent, text, 60, kInk, TextAnchor::MiddleCenter, {0.5f, 1}, {0.5f, 1}, {1200, 90}, {0, y});
}

Button* MakeRoundButton(Transform* parent, const char* name, const std::string& glyph, Color c, Vector2 anchor,
                        Vector2 pos, float size) {
  Vector2 pivot{anchor.x, anchor.y};
  auto* rt = MakeRect(parent, name, anchor, pivot, {size, size}, pos);
  auto* img = AddPanel(rt, c, size * 0.5f);
  img->shade = 0.2f;
  img->shadowOffset = {0, -5};
  img->shadowSoftness = 12;
  img->outlineColor = palette::kBadgeOutline;
  img->outlineWidth = 4;
  auto* button = rt->gameObject().AddComponent<Button>();
  button->pressedScale = 0.92f;
  auto* t = MakeLabel(&rt->transform(), glyph, size * 0.5f, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
                      {0.5f, 0.5f}, {size, size}, {0, 2});
  t->shadowColor = palette::kTextShadow;
  return button;
}

// Returns the button so that the call can be nested inside Bind.
Button* Named(Button* b, const char* name) {
  b->gameObject().name = name;
  return b;
}

void Bind(Button* b, MenuManager& menu, void (MenuManager::*op)()) {
  Ref<MenuManager> ref(menu);
  b->onClick.AddListener([ref, op] {
    if (MenuManager* m = ref.get()) (m->*op)();
  });
}

// The lambda keeps its own copy of action, so the caller's may go out of scope.
void Bind(Button* b, MenuManager& menu, std::function<void(MenuManager&)> action) {
  Ref<MenuManager> ref(menu);
  b->onClick.AddListener([ref, action] {
    if (MenuManager* m = ref.get()) action(*m);
  });
}

GameObject* MakeSwitchRow(Transform* parent, const char* name, const std::string& label, float y, bool onAtZero,
                          MenuManager& menu, void (MenuManager::*op)(), float x, float width) {
  auto* row = MakeRect(parent, name, {0.5f, 1}, {0.5f, 0.5f}, {width, 100}, {x, y});
  auto* bg = AddPanel(row, Color::white(), 26, false);
  bg->outlineColor = Color::Hex(0xdfe5ee);
  bg->outlineWidth = 3;
  MakeLabel(&row->transform(), label, 44, kInk, TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {600, 80}, {40, 0},
            FontStyle::Normal);
  Slider* s = MakeSlider(&row->transform(), {width - 40 - 150, -50}, {150, 64}, 0, true);
  s->gameObject().name = std::string(name) + "Switch";
  if (onAtZero) {
    // Music and effects are on at 0: draw 0 as the handle at the right on green, so the
    // switch reads like every other on/off switch.
    s->direction = Slider::Direction::RightToLeft;
    if (auto* track = s->GetComponent<Image>()) track->color = palette::kPlay;
    if (RectTransform* fill = s->fillRect.get())
      if (auto* img = fill->gameObject().GetComponent<Image>()) img->color = palette::kTrack;
    s->SetValueWithoutNotify(s->value());
  }
  Ref<MenuManager> ref(menu);
  s->onValueChanged.AddListener([ref, op](float) {
    if (MenuManager* m = ref.get()) (m->*op)();
  });
  return &row->gameObject();
}

Slider* MakeLevelRow(Transform* parent, const char* name, const std::string& label, float x, float y, float width,
                     MenuManager& menu, void (MenuManager::*op)()) {
  auto* row = MakeRect(parent, name, {0.5f, 1}, {0.5f, 0.5f}, {width, 100}, {x, y});
  auto* bg = AddPanel(row, Color::white(), 26, false);
  bg->outlineColor = Color::Hex(0xdfe5ee);
  bg->outlineWidth = 3;
  MakeLabel(&row->transform(), label, 40, kInkSoft, TextAnchor::MiddleLeft, {0, 0.5f}, {0, 0.5f}, {300, 80}, {40, 0},
            FontStyle::Normal);
  Slider* s = MakeSlider(&row->transform(), {width - 40 - 340, -50}, {340, 40}, 1, false);
  s->gameObject().name = std::string(name) + "Slider";
  Ref<MenuManager> ref(menu);
  s->onValueChanged.AddListener([ref, op](float) {
    if (MenuManager* m = ref.get()) (m->*op)();
  });
  return s;
}

void AddComingSoon(Transform* parent, const std::string& title, const std::string& line, MenuManager& menu) {
  MakeHeader(parent, title, -60);
  auto* badge = MakeRect(parent, "Soon", {0.5f, 0.5f}, {0.5f, 0.5f}, {420, 90}, {0, 60});
  AddPanel(badge, palette::kOrange, 45)->shade = 0.2f;
  MakeLabel(&badge->transform(), "COMING SOON", 46, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
            {0.5f, 0.5f}, {420, 90}, {0, 2});
  MakeLabel(parent, line, 40, kInkSoft, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {1300, 140}, {0, -70},
            FontStyle::Normal);
  Button* back = Named(MakePillButton(parent, "BACK", palette::kBlue, {0.5f, 0}, {320, 100}, {0, 90}), "BackButton");
  Bind(back, menu, [](MenuManager& m) {
    m.exit();
    m.main();
  });
}

namespace {
// Hides its buttons while its screen is open; a button shows again once no open screen hides
// it (a closing screen may switch off after the next one has opened).
class HideWhileOpen : public Behaviour {
 public:
  std::vector<Ref<GameObject>> hidden;
  void Awake() override { All().push_back(this); }
  void OnDestroy() override { All().erase(std::remove(All().begin(), All().end(), this), All().end()); }
  void OnEnable() override {
    for (const Ref<GameObject>& r : hidden)
      if (GameObject* go = r.get()) go->SetActive(false);
  }
  void OnDisable() override {
    for (const Ref<GameObject>& r : hidden) {
      GameObject* go = r.get();
      if (!go) continue;
      bool stillHidden = false;
      for (HideWhileOpen* other : All())
        if (other != this && other->isActiveAndEnabled())
          for (const Ref<GameObject>& o : other->hidden) stillHidden = stillHidden || o.get() == go;
      if (!stillHidden) go->SetActive(true);
    }
  }

 private:
  static std::vector<HideWhileOpen*>& All() {
    static std::vector<HideWhileOpen*> all;
    return all;
  }
};
}  // namespace

void HideNavWhileOpen(MenuBuild& b, GameObject* screen, std::initializer_list<const char*> buttons) {
  auto* hide = screen->AddComponent<HideWhileOpen>();
  for (int i = 0; i < b.navBar->childCount(); ++i) {
    GameObject& child = b.navBar->GetChild(i)->gameObject();
    for (const char* name : buttons)
      if (child.name == name) hide->hidden.emplace_back(&child);
  }
}

}  // namespace content
