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

// A clip of `seconds` whose last frame ends the transition.
std::shared_ptr<AnimationClip> TransitionClip(const char* name, float seconds) {
  auto clip = std::make_shared<AnimationClip>();
  clip->name = name;
  clip->length = seconds;
  clip->OnEnd(EndTransition);
  return clip;
}

// The states every transition panel carries: "idle" (the default), "open" and "close".
// `idle` may carry the panel's resting pose; by default it changes nothing.
Animator& AddTransitionStates(GameObject& panel, std::shared_ptr<AnimationClip> open,
                              std::shared_ptr<AnimationClip> close, std::shared_ptr<AnimationClip> idle = nullptr) {
  if (!idle) idle = std::make_shared<AnimationClip>();
  idle->name = "idle";
  Animator* a = panel.AddComponent<Animator>();
  a->AddState("idle", idle);
  a->AddState("open", std::move(open));
  a->AddState("close", std::move(close));
  a->SetDefaultState("idle");
  return *a;
}
}  // namespace

Animator& AddPanelAnimator(GameObject& panel, const PanelAnimation& anim) {
  auto open = TransitionClip("open", anim.openSeconds);
  auto close = TransitionClip("close", anim.closeSeconds);
  if (anim.fade) {
    open->Alpha({{0.0f, 0.0f}, {anim.openSeconds, 1.0f}});
    close->Alpha({{0.0f, 1.0f}, {anim.closeSeconds, 0.0f}});
  }
  // At rest a panel is fully shown: a panel switched on without "open" (a screen shown at
  // once) must not keep the faded-out pose of its last "close".
  auto idle = std::make_shared<AnimationClip>();
  if (anim.fade) idle->Alpha({{0.0f, 1.0f}});
  if (anim.scale) {
    open->Scale({{0.0f, {0.85f, 0.85f, 1.0f}}, {anim.openSeconds, {1, 1, 1}, Ease::OutBack}});
    close->Scale({{0.0f, {1, 1, 1}}, {anim.closeSeconds, {0.85f, 0.85f, 1.0f}, Ease::In}});
    idle->Scale({{0.0f, {1, 1, 1}}});
  }
  return AddTransitionStates(panel, open, close, idle);
}

Animator& AddCoverAnimator(GameObject& cover, float seconds) {
  // The cover is the panel: opening the screen means the cover fading away.
  auto open = TransitionClip("open", seconds);
  open->Alpha({{0.0f, 1.0f}, {seconds, 0.0f}});
  auto close = TransitionClip("close", seconds);
  close->Alpha({{0.0f, 0.0f}, {seconds, 1.0f}});
  cover.AddComponent<CoverRaycastGate>();
  return AddTransitionStates(cover, open, close);
}

Animator& AddChildCoverAnimator(GameObject& screen, GameObject& cover, float seconds) {
  auto open = TransitionClip("open", seconds);
  open->Alpha({{0.0f, 1.0f}, {seconds, 0.0f}}, Ease::InOut, cover.name);
  auto close = TransitionClip("close", seconds);
  close->Alpha({{0.0f, 0.0f}, {seconds, 1.0f}}, Ease::InOut, cover.name);
  if (!cover.GetComponent<CanvasGroup>()) cover.AddComponent<CanvasGroup>();
  cover.AddComponent<CoverRaycastGate>();
  return AddTransitionStates(screen, open, close);
}

}  // namespace content
