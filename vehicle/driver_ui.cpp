// Driver::IsPointerOverUIObject: a UI ray cast at the pointer, so that a touch on a button
// (pause, play) never starts the race.
#include "engine/ui/event_system.h"
#include "engine/ui/widgets.h"
#include "vehicle/driver.h"

bool Driver::IsPointerOverUIObject() {
  kelvo::EventSystem* events = kelvo::EventSystem::current();
  if (!events) return false;
  // On a phone the pointer is the first finger; the mouse position does not follow touches.
  kelvo::Vector2 pointer =
      kelvo::Input::touchCount() > 0 ? kelvo::Input::GetTouch(0).position : kelvo::Input::mousePosition();
  return !events->RaycastAll(pointer).empty();
}

bool Driver::PointerOnDriveBlocker() {
  kelvo::EventSystem* events = kelvo::EventSystem::current();
  if (!events) return false;
  kelvo::Vector2 pointer =
      kelvo::Input::touchCount() > 0 ? kelvo::Input::GetTouch(0).position : kelvo::Input::mousePosition();
  for (const kelvo::RaycastResult& hit : events->RaycastAll(pointer))
    for (kelvo::Transform* t = &hit.gameObject->transform(); t; t = t->parent())
      if (t->gameObject().GetComponent<DriveBlocker>()) return true;
  return false;
}

bool Driver::TypingText() {
  kelvo::EventSystem* events = kelvo::EventSystem::current();
  kelvo::GameObject* selected = events ? events->currentSelectedGameObject() : nullptr;
  auto* field = selected ? selected->GetComponent<kelvo::InputField>() : nullptr;
  return field && field->isFocused();
}
