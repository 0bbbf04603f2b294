// Home: the hidden character of one level. Park the car in its trigger zone for more than
// five seconds and a dialogue opens: a chain of yes/no questions, then a typed name. The
// right name unlocks the special camera mode (saved as PlayerData::secret, and on at once
// through DataManager::st). A wrong button ends the dialogue for this run of the game.
//
// WHEN THINGS RUN
//   Start              the step 0 texts into the panel.
//   OnTriggerStay      (physics step) the player's car in the zone: the stay clock, the panel
//                      at step 0 after 5 s, and the car's respawnTimer held at 0 while the
//                      dialogue waits or runs.
//   OnTriggerExit      the panel hides and the clock restarts.
//   Update             a typed answer marked by stChange is judged here.
//
// The panel is a DriveBlocker (vehicle/driver.h): a touch on it answers the dialogue and
// does not drive the car away from the character (which would end it).
#pragma once

#include <array>
#include <random>
#include <string>

#include "engine/core/core.h"

namespace kelvo {
class Text;
class Collider;
}  // namespace kelvo

class Home : public kelvo::Behaviour {
 public:
  static constexpr int kSteps = 8;  // button steps 0..7; step 8 asks for the name
  static constexpr float kParkSeconds = 5.0f;

  // ---- scene data ----
  kelvo::Ref<kelvo::GameObject> st;  // the dialogue panel
  kelvo::Ref<kelvo::GameObject> yesButton, noButton;
  kelvo::Ref<kelvo::GameObject> input;  // the text input for the final answer
  kelvo::Ref<kelvo::Text> stResponse;   // the character's line
  kelvo::Ref<kelvo::Text> stUnlocked;  // shown after a success: kUnlocked
  kelvo::Ref<kelvo::Text> yes, no;      // the button captions
  kelvo::Ref<kelvo::Text> stInput;      // the text typed into `input`
  float time = 0;                       // s the player has stayed at the character
  bool stUpdateFlag = false;            // a typed answer waits for the frame step
  std::array<std::string, kSteps + 1> goodText = DefaultGoodText();
  std::array<std::string, kSteps> yesText = DefaultYesText();
  std::array<std::string, kSteps> noText = DefaultNoText();
  std::array<std::string, kSteps> badText = DefaultBadText();

  static constexpr const char* kAnswer = "tovel";
  static constexpr const char* kSuccess = "YES! \n I'M GLAD YOU KNOW YOUR PLACE!";
  // Under the keeper's answer after a success: what the player has won and where it is.
  static constexpr const char* kUnlocked = "UNLOCKED: the special camera. Switch it on and off in OPTIONS.";
  static constexpr const char* kMaybe = "hummm, maybe...";
  static const std::array<const char*, 9> kWrongReplies;

  // ---- engine hooks ----
  void Start() override;
  void Update() override;
  void OnTriggerStay(kelvo::Collider& other) override;
  void OnTriggerExit(kelvo::Collider& other) override;

  // ---- bound to the panel ----
  void yesClick();
  void noClick();
  void stChange();  // the answer input's edit event: marks the answer for checking

  // The random source of the wrong-answer lines (seeded from the device; tests may reseed).
  std::mt19937 random{std::random_device{}()};

  static std::array<std::string, kSteps + 1> DefaultGoodText();
  static std::array<std::string, kSteps> DefaultYesText();
  static std::array<std::string, kSteps> DefaultNoText();
  static std::array<std::string, kSteps> DefaultBadText();

 private:
  void NextStep();
  void Fail();
  void CheckAnswer();
  void ShowStep(int step);
  void FocusInput();
  static void SetText(kelvo::Ref<kelvo::Text>& text, const std::string& s);
  static void SetActive(kelvo::Ref<kelvo::GameObject>& go, bool on);
  float countedStepTime_ = -1;  // fixed time of the physics step whose stay was counted
};
