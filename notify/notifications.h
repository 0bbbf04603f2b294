// The two overlays every screen shares: the loading spinner (shown while the game waits for
// the leaderboard service or an ad) and the toast, a one-line message box that stands for two
// seconds and then fades out.
//
//   NotificationManager::instance->showLoad();            // ... hideLoad() when done
//   NotificationManager::instance->showToast("No Scores");
//
// The manager survives scene loads; the overlays it instantiates from its templates belong to
// the scene active at that moment and go with it, after which the next call makes new ones.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/prefab.h"

namespace kelvo {
class CanvasGroup;
class Text;
class GameObject;
}  // namespace kelvo

// Times and fades one message box. Its clock runs on scaled time, so a toast shown while the
// game is frozen (pause, race results) stays fully visible until time runs again.
class Toast : public kelvo::Behaviour {
 public:
  kelvo::Ref<kelvo::CanvasGroup> box;  // alpha 0..1 of the whole box
  kelvo::Ref<kelvo::Text> message;
  float time = 0;  // the toast's clock; 0 when a message is set

  // Shows `text` at full opacity and restarts the clock.
  void setText(const std::string& text);
  // Fully visible while `time` <= 1 (2 s), then fades out by `time` 2 and switches the
  // object off on the following frame. Each frame it stands in the first of `lanes` where it
  // covers no button of the screen below (a message over MENU hides what the player needs).
  void Update() override;
  // Where the box may stand, in the order tried, canvas units: its bottom edge this high
  // above the screen's bottom, or (below zero) its top edge this far under the screen's top.
  // Low under the screens' cards, over the bottom bar, under the top bar.
  std::vector<float> lanes = {28, 110, -150};
  // The box as wide as its text needs, within these (canvas units).
  float minWidth = 420, maxWidth = 1400;

 private:
  void FitAndPlace();
};

// Keeps the spinner turning on unscaled time (it turns while the world is frozen).
class Spinner : public kelvo::Behaviour {
 public:
  float degreesPerSecond = 300;
  void Update() override;
};

class NotificationManager : public kelvo::Behaviour {
 public:
  static kelvo::Ref<NotificationManager> instance;

  // Set in the scene that holds the manager (defaults: the game's own look, below).
  std::shared_ptr<const kelvo::Prefab> toastTemplate;  // an overlay carrying a Toast
  std::shared_ptr<const kelvo::Prefab> loadTemplate;   // the spinner overlay
  // The overlays made from the templates; empty until first needed and after a scene change.
  kelvo::Ref<kelvo::GameObject> canvasToast;
  kelvo::Ref<kelvo::GameObject> canvasLoad;

  void Awake() override;

  void showLoad();                        // makes the spinner if needed, then shows it
  void hideLoad();                        // hides the spinner if it exists
  void showToast(const std::string& text);  // a second toast replaces the first and restarts it
  void hideToast();                       // hides the toast at once if it exists

  // The game's overlays: a rounded dark box near the bottom of the screen with white bold
  // text, and a ring of dots turning in the middle over a light dimming that holds taps.
  static std::shared_ptr<const kelvo::Prefab> DefaultToastTemplate();
  static std::shared_ptr<const kelvo::Prefab> DefaultLoadTemplate();
};
