#include "notify/notifications.h"

#include <cmath>

#include "engine/core/gameobject.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/singleton.h"
#include "engine/core/time.h"
#include "engine/core/input.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

using kelvo::CanvasGroup;
using kelvo::Color;
using kelvo::GameObject;
using kelvo::Vector2;

// [SECTION] Toast ---------------------------------------------------------------------------

void Toast::setText(const std::string& text) {
  if (kelvo::Text* t = message.get()) t->text = text;
  if (CanvasGroup* g = box.get()) g->alpha = 1;
  time = 0;
}

void Toast::FitAndPlace() {
  kelvo::Text* text = message.get();
  auto* rt = box ? box->gameObject().GetComponent<kelvo::RectTransform>() : nullptr;
  if (!text || !rt) return;
  const float inset = rt->rect().width - text->rectTransform().rect().width;  // the text's margins
  rt->SetSizeDelta({kelvo::Mathf::Clamp(text->preferredWidth() + inset + 24, minWidth, maxWidth), rt->sizeDelta().y});
  kelvo::EventSystem* events = kelvo::EventSystem::current();
  if (!events || lanes.empty()) return;
  // The buttons a tap could reach now, in screen pixels; a surface that takes taps anywhere
  // (a result card skipped by a tap) is no button.
  std::vector<kelvo::Rect> buttons;
  const float screenArea = float(kelvo::Input::screenWidth()) * float(kelvo::Input::screenHeight());
  for (GameObject* go : events->NavigationTargets()) {
    auto* b = go->GetComponent<kelvo::RectTransform>();
    if (!b) continue;
    kelvo::Vector3 c[4];
    b->GetWorldCorners(c);
    kelvo::Rect r{c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y};
    if (r.width * r.height < 0.25f * screenArea) buttons.push_back(r);
  }
  // The box's own pixels per canvas unit, from its corners as last laid out.
  kelvo::Vector3 c[4];
  rt->GetWorldCorners(c);
  const float height = rt->rect().height;
  const float scale = height > 0 ? (c[1].y - c[0].y) / height : 0;
  if (scale <= 0) return;
  const float half = 0.5f * rt->sizeDelta().x * scale;
  const float mid = 0.5f * (c[0].x + c[2].x);
  const float top = float(kelvo::Input::screenHeight());
  for (float lane : lanes) {
    // A lane below zero counts from the top: the box's top edge that far under the screen's.
    const float y0 = lane >= 0 ? lane * scale : top + lane * scale - height * scale;
    const kelvo::Rect at{mid - half, y0, 2 * half, height * scale};
    bool clear = true;
    for (const kelvo::Rect& r : buttons)
      clear = clear && !(r.x < at.x + at.width && at.x < r.x + r.width && r.y < at.y + at.height && at.y < r.y + r.height);
    if (clear || lane == lanes.back()) {
      const float edge = lane >= 0 ? 0.0f : 1.0f;
      rt->SetAnchors({0.5f, edge}, {0.5f, edge});
      rt->SetPivot({0.5f, edge});
      rt->SetAnchoredPosition({0, lane});
      return;
    }
  }
}

void Toast::Update() {
  CanvasGroup* group = box.get();
  if (!group) return;
  if (group->alpha <= 0) {
    gameObject().SetActive(false);
    return;
  }
  FitAndPlace();
  time += 0.5f * kelvo::Time::deltaTime();
  if (time > 1) group->alpha *= 1 - kelvo::Mathf::Clamp01(time - 1);
}

// [SECTION] Spinner -------------------------------------------------------------------------

void Spinner::Update() {
  float angle = std::fmod(kelvo::Time::unscaledTime() * degreesPerSecond, 360.0f);
  // In screen pixels (y up) a positive angle about z turns x towards y, anticlockwise.
  transform().SetLocalRotation(kelvo::Quaternion::Euler(0, 0, -angle));
}

// [SECTION] Manager -------------------------------------------------------------------------

kelvo::Ref<NotificationManager> NotificationManager::instance;

void NotificationManager::Awake() {
  if (!kelvo::ClaimSingleton(instance, *this)) return;
  if (!toastTemplate) toastTemplate = DefaultToastTemplate();
  if (!loadTemplate) loadTemplate = DefaultLoadTemplate();
}

void NotificationManager::showLoad() {
  if (!canvasLoad) {
    if (!loadTemplate) {
      KLOG_ERROR("NotificationManager: no spinner template");
      return;
    }
    canvasLoad = kelvo::Instantiate(*loadTemplate);
  }
  canvasLoad->SetActive(true);
}

void NotificationManager::hideLoad() {
  if (GameObject* load = canvasLoad.get()) load->SetActive(false);
}

void NotificationManager::showToast(const std::string& text) {
  KLOG_INFO("toast: %s", text.c_str());  // what the player reads, in the log too
  if (!canvasToast) {
    if (!toastTemplate) {
      KLOG_ERROR("NotificationManager: no toast template; dropped \"%s\"", text.c_str());
      return;
    }
    canvasToast = kelvo::Instantiate(*toastTemplate);
  }
  if (Toast* toast = canvasToast->GetComponentInChildren<Toast>(true)) {
    toast->setText(text);
  } else {
    KLOG_ERROR("NotificationManager: the toast template carries no Toast");
  }
  canvasToast->SetActive(true);
}

void NotificationManager::hideToast() {
  if (GameObject* toast = canvasToast.get()) toast->SetActive(false);
}

// [SECTION] The game's templates ------------------------------------------------------------

namespace {

// Overlays draw above every screen (whose canvases keep sorting orders below 100).
constexpr int kLoadSortingOrder = 900;
constexpr int kToastSortingOrder = 910;

kelvo::RectTransform& Rect(GameObject& go) { return *go.GetComponent<kelvo::RectTransform>(); }

void MakeOverlayCanvas(GameObject& root, int sortingOrder) {
  if (!root.GetComponent<kelvo::RectTransform>()) root.AddComponent<kelvo::RectTransform>();
  auto* canvas = root.AddComponent<kelvo::Canvas>();
  canvas->sortingOrder = sortingOrder;
  canvas->fitReference = true;  // the same room as the screens' canvases at every shape
}

}  // namespace

std::shared_ptr<const kelvo::Prefab> NotificationManager::DefaultToastTemplate() {
  static const auto prefab = std::make_shared<const kelvo::Prefab>("Toast", [](GameObject& root) {
    MakeOverlayCanvas(root, kToastSortingOrder);
    Toast* toast = root.AddComponent<Toast>();

    GameObject* boxObject = kelvo::CreateUIObject("Box", &root.transform());
    kelvo::RectTransform& boxRect = Rect(*boxObject);
    boxRect.SetAnchors({0.5f, 0}, {0.5f, 0});
    boxRect.SetPivot({0.5f, 0});
    boxRect.SetSizeDelta({1200, 120});
    boxRect.SetAnchoredPosition({0, 110});
    CanvasGroup* group = boxObject->AddComponent<CanvasGroup>();
    group->blocksRaycasts = false;  // a message never swallows a tap
    group->interactable = false;
    kelvo::Image* panel = boxObject->AddComponent<kelvo::Image>();
    panel->color = Color(0.08f, 0.09f, 0.13f, 0.88f);
    panel->cornerRadius = 60;
    panel->outlineColor = Color(1, 1, 1, 0.18f);
    panel->outlineWidth = 3;
    panel->shadowColor = Color(0, 0, 0, 0.45f);
    panel->raycastTarget = false;

    GameObject* textObject = kelvo::CreateUIObject("Message", &boxObject->transform());
    Rect(*textObject).Stretch(48, 12, 48, 12);
    kelvo::Text* text = textObject->AddComponent<kelvo::Text>();
    text->fontSize = 46;
    text->alignment = kelvo::TextAnchor::MiddleCenter;
    text->wrap = false;
    text->resizeTextForBestFit = true;
    text->resizeTextMinSize = 24;
    text->color = Color::white();

    toast->box = group;
    toast->message = text;
  });
  return prefab;
}

std::shared_ptr<const kelvo::Prefab> NotificationManager::DefaultLoadTemplate() {
  static const auto prefab = std::make_shared<const kelvo::Prefab>("Loading", [](GameObject& root) {
    MakeOverlayCanvas(root, kLoadSortingOrder);

    // A light dimming over the whole screen that takes the taps meant for the screen below.
    GameObject* dim = kelvo::CreateUIObject("Dim", &root.transform());
    Rect(*dim).Stretch();
    kelvo::Image* dimImage = dim->AddComponent<kelvo::Image>();
    dimImage->color = Color(0, 0, 0, 0.25f);

    GameObject* wheel = kelvo::CreateUIObject("Spinner", &root.transform());
    Rect(*wheel).SetSizeDelta({140, 140});
    wheel->AddComponent<Spinner>();
    constexpr int kDots = 10;
    constexpr float kRadius = 56;
    for (int i = 0; i < kDots; ++i) {
      // Dots fade behind the leading one, which sits at the top and leads clockwise.
      float angle = kelvo::Mathf::Deg2Rad * (90.0f + 360.0f * static_cast<float>(i) / kDots);
      GameObject* dot = kelvo::CreateUIObject("Dot", &wheel->transform());
      kelvo::RectTransform& r = Rect(*dot);
      float size = 26.0f - 1.2f * static_cast<float>(i);
      r.SetSizeDelta({size, size});
      r.SetAnchoredPosition(Vector2(kRadius * std::cos(angle), kRadius * std::sin(angle)));
      kelvo::Image* image = dot->AddComponent<kelvo::Image>();
      image->cornerRadius = size * 0.5f;
      image->color = Color(1, 1, 1, 1.0f - 0.085f * static_cast<float>(i));
      image->raycastTarget = false;
    }
  });
  return prefab;
}
