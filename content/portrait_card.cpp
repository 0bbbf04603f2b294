#include "content/portrait_card.h"

#include "content/ui_kit.h"
#include "engine/core/core.h"
#include "engine/ui/ui.h"

using namespace kelvo;

namespace content {
namespace {

class PortraitCard : public Behaviour {
 public:
  Ref<GameObject> card;
  void Update() override {
    const bool portrait = Input::screenHeight() > Input::screenWidth();
    if (GameObject* c = card.get(); c && c->activeSelf() != portrait) c->SetActive(portrait);
  }
};

}  // namespace

void InstallPortraitCard() {
  if (GameObject::Find("PortraitCard")) return;
  GameObject* root = GameObject::Create("PortraitCard");
  DontDestroyOnLoad(*root);
  auto* canvas = root->AddComponent<Canvas>();
  canvas->sortingOrder = 990;  // over the screens and the overlays
  canvas->referenceResolution = {1080, 1920};
  canvas->fitReference = true;
  root->AddComponent<RectTransform>();
  auto* card = MakeRect(&root->transform(), "Card", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  card->Stretch();
  card->gameObject().AddComponent<Image>()->color = palette::kInk;  // holds every tap
  // A phone outline turning on its side.
  auto* phone = MakeRect(&card->transform(), "Phone", {0.5f, 0.5f}, {0.5f, 0.5f}, {420, 240}, {0, 260});
  Image* body = AddPanel(phone, Color::Hex(0x3a8cf0), 40, false);
  body->outlineColor = Color::white();
  body->outlineWidth = 10;
  MakeLabel(&card->transform(), "TURN YOUR PHONE", 84, Color::white(), TextAnchor::MiddleCenter, {0.5f, 0.5f},
            {0.5f, 0.5f}, {1000, 120}, {0, 0});
  MakeLabel(&card->transform(), "Kelvo Rally plays with the screen on its side.", 44, Color::Hex(0xc9d3df),
            TextAnchor::MiddleCenter, {0.5f, 0.5f}, {0.5f, 0.5f}, {1000, 140}, {0, -130}, FontStyle::Normal);
  card->gameObject().SetActive(false);
  root->AddComponent<PortraitCard>()->card = Ref<GameObject>(&card->gameObject());
}

}  // namespace content
