// Driver::IsPointerOverUIObject: a UI ray cast at the pointer, so that a touch on a button
// (pause, play) never starts the race.
#include "engine/ui/event_system.h"
#include "vehicle/driver.h"

bool Driver::IsPointerOverUIObject() {
  kelvo::EventSystem* events = kelvo::EventSystem::current();
  return events && !events->RaycastAll(kelvo::Input::mousePosition()).empty();
}
