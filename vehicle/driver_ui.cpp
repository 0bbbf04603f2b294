// Driver::IsPointerOverUIObject: a UI ray cast at the pointer, so that a touch on a button
// (pause, play) never starts the race.
#include "vehicle/driver.h"

#if __has_include("engine/ui/event_system.h")
#include "engine/ui/event_system.h"
#define KELVO_VEHICLE_HAS_UI 1
#endif

bool Driver::IsPointerOverUIObject() {
#ifdef KELVO_VEHICLE_HAS_UI
  return kelvo::EventSystem::IsPointerOverUI(kelvo::Input::mousePosition());
#else
  return false;
#endif
}
