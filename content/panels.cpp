#include "content/panels.h"

#include "engine/ui/ui.h"
#include "flow/flow.h"

using namespace kelvo;

namespace content {
namespace {
void EndTransition(GameObject& go) {
  if (auto* m = go.GetComponent<MenuTransitonManager>()) m->onEnd();
}

// A cover takes taps only while it can be seen, so the screen under an opened cover works.
class CoverRaycastGate : public Behaviour {
 public:
  void LateUpdate() override {
    if (auto* group = GetComponent<CanvasGroup>()) group->blocksRaycasts = group->alpha > 0.01f;
  }
};
}  // namespace

Animator& AddPanelAnimator(GameObject& panel, const PanelAnimation& anim) {
  auto open = std::make_shared<AnimationClip>();
  open->name = "open";
  open->length = anim.openSeconds;
  auto close = std::make_shared<AnimationClip>();
  close->name = "close";
  close->length = anim.closeSeconds;
  if (anim.fade) {
    open->Alpha({{0.0f, 0.0f}, {anim.openSeconds, 1.0f}});
    close->Alpha({{0.0f, 1.0f}, {anim.closeSeconds, 0.0f}});
  }
  if (anim.scale) {
    open->Scale({{0.0f, {0.85f, 0.85f, 1.0f}}, {anim.openSeconds, {1, 1, 1}, Ease::OutBack}});
    close->Scale({{0.0f, {1, 1, 1}}, {anim.closeSeconds, {0.85f, 0.85f, 1.0f}, Ease::In}});
  }
  open->OnEnd(EndTransition);
  close->OnEnd(EndTransition);
  auto idle = std::make_shared<AnimationClip>();
  idle->name = "idle";
  Animator* a = panel.AddComponent<Animator>();
  a->AddState("idle", idle);
  a->AddState("open", open);
  a->AddState("close", close);
  a->SetDefaultState("idle");
  return *a;
}

Animator& AddCoverAnimator(GameObject& cover, float seconds) {
  // The cover is the panel: opening the screen means the cover fading away.
  auto open = std::make_shared<AnimationClip>();
  open->name = "open";
  open->length = seconds;
  open->Alpha({{0.0f, 1.0f}, {seconds, 0.0f}});
  open->OnEnd(EndTransition);
  auto close = std::make_shared<AnimationClip>();
  close->name = "close";
  close->length = seconds;
  close->Alpha({{0.0f, 0.0f}, {seconds, 1.0f}});
  close->OnEnd(EndTransition);
  auto idle = std::make_shared<AnimationClip>();
  idle->name = "idle";
  cover.AddComponent<CoverRaycastGate>();
  Animator* a = cover.AddComponent<Animator>();
  a->AddState("idle", idle);
  a->AddState("open", open);
  a->AddState("close", close);
  a->SetDefaultState("idle");
  return *a;
}

}  // namespace content
