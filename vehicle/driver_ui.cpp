// Driver::IsPointerOverUIObject: a UI ray cast at the pointer, so that a touch on a button
// (pause, play) never starts the race.
#include "engine/ui/event_system.h"
#include "vehicle/driver.h"

bool Driver::IsPointerOverUIObject() {
  kelvo::EventSystem* events = kelvo::EventSystem::current();
  if (!events) return false;
  // On a phone the pointer is the first finger; the mouse position does not follow touches.
  kelvo::Vector2 pointer =
      kelvo::Input::touchCount() > 0 ? kelvo::Input::GetTouch(0).position : kelvo::Input::mousePosition();
  return !events->RaycastAll(pointer).empty();
}
