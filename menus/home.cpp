// Home, the hidden character: the park clock, the button chain and the typed answer.
#include "menus/home.h"

#include <algorithm>
#include <cctype>

#include "data/data_manager.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"
#include "race/race.h"
#include "vehicle/driver.h"

using namespace kelvo;

const std::array<const char*, 9> Home::kWrongReplies = {
    "nope",      "fail",           "wrong! wrong! wrong!", "try again",      "you disapoint me",
    "you got nothing", "please stop", "this is pointless",  "giving up yet?",
};

std::array<std::string, Home::kSteps + 1> Home::DefaultGoodText() {
  return {"hi!",
          "do you need help?",
          "what happened?",
          "cool! find anything?",
          "I can give you a new perspective",
          "will you submit yourself to me?",
          "then let go of all your progress",
          "Are you sure? \n (ALL YOUR PROGRESS WILL BE DELETED)",
          "NOW NAME YOUR MASTER!"};
}

std::array<std::string, Home::kSteps> Home::DefaultYesText() {
  return {"Hi", "Yes", "Breaking stuff", "A bug", "Yes please", "yes", "Take it", "YES"};
}

std::array<std::string, Home::kSteps> Home::DefaultNoText() {
  return {"Bye", "No", "Exploring the world", "Nothing", "No, I'm cool", "No Way", "I'm out", "NO"};
}

std::array<std::string, Home::kSteps> Home::DefaultBadText() {
  return {"see you",
          "have a good day",
          "sure... have fun",
          "i call it a feature",
          "well, good luck then",
          "be gone heretic",
          "this is no place for greed",
          "pathetic, you lack discipline"};
}

namespace {

// Gives -1 both when there is no DataManager and when the dialogue is over, so callers handle the
// two alike. The click handlers let only steps 0 to 7 through, which is why NextStep and Fail can
// use the DataManager without checking it again.
int Step() {
  DataManager* data = DataManager::instance.get();
  return data ? data->stperson : -1;
}

}  // namespace

void Home::SetText(Ref<Text>& text, const std::string& s) {
  if (Text* t = text.get()) t->text = s;
}

void Home::SetActive(Ref<GameObject>& go, bool on) {
  if (GameObject* g = go.get()) g->SetActive(on);
}

// Only writes texts and leaves stperson alone. The step must lie in 0..8; step 8 has a line to say
// but no captions, since yesText and noText end at index 7.
void Home::ShowStep(int step) {
  SetText(stResponse, goodText[size_t(step)]);
  if (step < kSteps) {
    SetText(yes, yesText[size_t(step)]);
    SetText(no, noText[size_t(step)]);
  }
}

void Home::Start() { ShowStep(0); }

void Home::OnTriggerStay(Collider& other) {
  if (!TrackCheckpoint::IsPlayer(other)) return;
  // One count per physics step, however many of the car's colliders stay inside.
  if (Time::fixedTime() == countedStepTime_) return;
  countedStepTime_ = Time::fixedTime();
  const int step = Step();
  // The clock and the panel belong to step 0 alone. Once a click has moved the step on, this
  // branch stops, otherwise the next physics step would put the first question back over the
  // current one.
  if (step == 0) {
    time += Time::fixedDeltaTime();
    if (time > kParkSeconds) {
      ShowStep(0);
      SetActive(st, true);
    }
  }
  if (step != -1)
    if (GameManager* gm = GameManager::instance.get())
      if (auto* car = dynamic_cast<Driver*>(gm->driver.get())) car->respawnTimer = 0;
}

// Leaves stperson as it is. A player who drives off at step 3 finds no panel on return while the
// step stays 3, because only step 0 opens it.
void Home::OnTriggerExit(Collider&) {
  SetActive(st, false);
  time = 0;
}

void Home::yesClick() {
  const int step = Step();
  if (step < 0 || step >= kSteps) return;
  // The answers that lead on are reversed at steps 2 and 3: there "Exploring the world" and
  // "Nothing" continue, while "Breaking stuff" and "A bug" end the dialogue. noClick must mirror
  // this condition exactly.
  if (step == 2 || step == 3)
    Fail();
  else
    NextStep();
}

void Home::noClick() {
  const int step = Step();
  if (step < 0 || step >= kSteps) return;
  if (step == 2 || step == 3)
    NextStep();
  else
    Fail();
}

void Home::NextStep() {
  DataManager* data = DataManager::instance.get();
  // The step is advanced first, so the texts below belong to the new question. Going from 7 to 8
  // reaches the last entry of goodText and swaps the buttons for the input field.
  const int step = ++data->stperson;
  SetText(stResponse, goodText[size_t(step)]);
  if (step == kSteps) {
    SetActive(yesButton, false);
    SetActive(noButton, false);
    SetActive(input, true);
    // Must follow the activation of the input, as FocusInput gives up on a field that is not
    // active in the hierarchy.
    FocusInput();
  } else {
    SetText(yes, yesText[size_t(step)]);
    SetText(no, noText[size_t(step)]);
  }
}

void Home::Fail() {
  DataManager* data = DataManager::instance.get();
  SetActive(yesButton, false);
  SetActive(noButton, false);
  // Read before the step becomes -1, which would be no valid index into badText.
  SetText(stResponse, badText[size_t(data->stperson)]);
  data->stperson = -1;
}

// Only raises a flag, so several edits before the next Update cost a single check.
void Home::stChange() { stUpdateFlag = true; }

void Home::FocusInput() {
  // The keyboard goes straight to the answer (a phone opens its keyboard here).
  GameObject* field = input.get();
  if (!field || !field->activeInHierarchy()) return;
  if (EventSystem* events = EventSystem::current())
    events->SetSelectedGameObject(field);
  else if (auto* f = field->GetComponent<InputField>())
    f->ActivateInputField();
}

void Home::Update() {
  if (stUpdateFlag) CheckAnswer();
}

void Home::CheckAnswer() {
  stUpdateFlag = false;
  DataManager* data = DataManager::instance.get();
  if (!data) return;
  data->st = false;
  std::string typed = stInput ? stInput->text : std::string();
  std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const std::string answer = kAnswer;
  if (typed == answer) {
    SetText(stResponse, kSuccess);
    if (Text* t = stUnlocked.get()) {
      t->text = kUnlocked;
      t->gameObject().SetActive(true);
    }
    data->playerData.secret = kSecretUnlockMarker;
    data->st = true;
    data->stperson = -1;
    data->saveData();
    SetActive(input, false);
    return;
  }
  if (typed.find(answer.substr(0, 3)) != std::string::npos) {
    SetText(stResponse, kMaybe);
  } else if (typed.empty()) {
    // The step is 8 here; after a success (step -1) an empty retry cannot happen, as the
    // input is hidden.
    SetText(stResponse, goodText[size_t(std::clamp(data->stperson, 0, kSteps))]);
  } else {
    std::uniform_int_distribution<int> pick(0, 8);
    SetText(stResponse, kWrongReplies[size_t(pick(random))]);
  }
}
