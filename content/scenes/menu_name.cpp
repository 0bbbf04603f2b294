// The name-change dialog: the player's online name, sent to the service.
#include "content/scenes/menu_kit.h"
#include "data/data_manager.h"

using namespace kelvo;

namespace content {
namespace {
// Fills the field with the current name each time the dialog opens, and gives it the
// keyboard (it looks ready for typing; no click needed first).
class NameFieldFiller : public Behaviour {
 public:
  Ref<InputField> field;
  void OnEnable() override {
    DataManager* data = DataManager::instance.get();
    if (InputField* f = field.get(); f && data) f->SetText(data->safeData.userName);
    armed_ = true;
  }
  void Update() override {
    InputField* f = field.get();
    if (!armed_ || !f || !f->gameObject().activeInHierarchy()) return;
    armed_ = false;
    if (EventSystem* events = EventSystem::current()) events->SetSelectedGameObject(&f->gameObject());
    else f->ActivateInputField();
  }

 private:
  bool armed_ = false;
};
}  // namespace

void BuildNameChangeScreen(MenuBuild& b) {
  Ref<MenuManager> menu(b.menu);
  GameObject* screen = MakeSubScreen(b, "NameScreen", {1000, 560}, [menu] {
    if (MenuManager* m = menu.get()) m->hideChangeName();
  });
  Transform* card = CardOf(screen);
  MakeHeader(card, "YOUR NAME", -30);
  MakeLabel(card, "This is how other players see you online.", 36, palette::kInkSoft, TextAnchor::MiddleCenter,
            {0.5f, 1}, {0.5f, 0.5f}, {900, 60}, {0, -150}, FontStyle::Normal);
  auto* field = MakeRect(card, "NameField", {0.5f, 0.5f}, {0.5f, 0.5f}, {760, 96}, {0, -10});
  auto* fieldImg = AddPanel(field, Color::white(), 22, false);
  fieldImg->outlineColor = palette::kBlue;
  fieldImg->outlineWidth = 3;
  auto* text = MakeLabel(&field->transform(), "", 44, palette::kInk, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {0.5f, 0.5f},
                         {720, 96}, {0, 0});
  auto* placeholder = MakeLabel(&field->transform(), "Enter your name", 44, palette::kInkSoft, TextAnchor::MiddleLeft,
                                {0.5f, 0.5f}, {0.5f, 0.5f}, {720, 96}, {0, 0}, FontStyle::Normal);
  auto* input = field->gameObject().AddComponent<InputField>();
  input->textComponent = text;
  input->placeholder = placeholder;
  input->characterLimit = 20;
  screen->AddComponent<NameFieldFiller>()->field = Ref<InputField>(input);
  Bind(Named(MakePillButton(card, "SAVE", palette::kPlay, {0.5f, 0}, {320, 100}, {0, 80}), "SaveNameButton"), b.menu,
       &MenuManager::requestChangeName);
  Ref<MenuManager> ref(b.menu);
  input->onSubmit.AddListener([ref](const std::string&) {
    if (MenuManager* m = ref.get()) m->requestChangeName();
  });
  b.menu.changeName = Ref<GameObject>(screen);
  b.menu.inputName = Ref<InputField>(input);
}

}  // namespace content
