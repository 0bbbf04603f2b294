// A headless engine with one canvas, and helpers to build UI and drive the pointer.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

namespace kelvo::testing {

// A rectangle under `parent` with the given anchors (min = max unless told), pivot, size
// and anchored position.
inline RectTransform* MakeRect(Transform* parent, Vector2 anchor, Vector2 pivot, Vector2 size, Vector2 pos,
                               const char* name = "Rect") {
  auto* go = CreateUIObject(name, parent);
  auto* rt = go->GetComponent<RectTransform>();
  rt->SetAnchors(anchor, anchor);
  rt->SetPivot(pivot);
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(pos);
  return rt;
}

class UIFixture : public ::testing::Test {
 protected:
  void StartEngine(int width = 1920, int height = 1080) {
    SceneManager::RegisterExtraScene("UITest", [](SceneBuildContext&) {});
    EngineConfig config;
    config.width = width;
    config.height = height;
    engine_ = std::make_unique<Engine>(config);
    ASSERT_TRUE(engine_->Boot("UITest"));
    canvas_ = GameObject::Create("Canvas")->AddComponent<Canvas>();
    Frame();
  }
  void SetUp() override { StartEngine(); }
  void TearDown() override { engine_.reset(); }

  void Frame() { engine_->Frame(1.0f / 60.0f); }
  Transform* root() { return &canvas_->transform(); }

  // A button filling a rectangle centred at `center` (canvas units) with an image.
  Button* MakeButton(Transform* parent, Vector2 center, Vector2 size, int* clicks, const char* name = "Button") {
    auto* rt = MakeRect(parent, {0.5f, 0.5f}, {0.5f, 0.5f}, size, center, name);
    rt->gameObject().AddComponent<Image>();
    auto* b = rt->gameObject().AddComponent<Button>();
    if (clicks) b->onClick.AddListener([clicks] { ++*clicks; });
    return b;
  }

  // Pointer helpers in screen pixels; each step is one frame.
  void PointerDown(Vector2 p) {
    Input::InjectMousePosition(p);
    Input::InjectMouseButton(0, true);
    Frame();
  }
  void PointerMove(Vector2 p) {
    Input::InjectMousePosition(p);
    Frame();
  }
  void PointerUp(Vector2 p) {
    Input::InjectMousePosition(p);
    Input::InjectMouseButton(0, false);
    Frame();
  }
  void Click(Vector2 p) {
    PointerDown(p);
    PointerUp(p);
  }
  // Canvas units (origin at the canvas centre) -> screen pixels, for canvases of the
  // default reference resolution (which keeps the height).
  Vector2 Screen(Vector2 canvasPoint) const {
    float s = static_cast<float>(Input::screenHeight()) / 1080.0f;
    return {Input::screenWidth() * 0.5f + canvasPoint.x * s, Input::screenHeight() * 0.5f + canvasPoint.y * s};
  }

  std::unique_ptr<Engine> engine_;
  Canvas* canvas_ = nullptr;
};

}  // namespace kelvo::testing
