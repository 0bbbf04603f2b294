// Process-wide singletons: the first instance registers in `instance` and survives scene
// loads; a later duplicate destroys its own object at once (in Awake).
//
//   class SoundManager : public kelvo::Behaviour {
//    public:
//     static kelvo::Ref<SoundManager> instance;
//     void Awake() override { if (!kelvo::ClaimSingleton(instance, *this)) return; ... }
//   };
#pragma once

#include "engine/core/gameobject.h"

namespace kelvo {

// True when `self` became (or already is) the instance; false when another live instance
// exists, in which case `self`'s object has been queued for destruction.
template <class T>
bool ClaimSingleton(Ref<T>& instance, T& self, bool keepAcrossScenes = true) {
  T* live = instance.get();
  if (live && live != &self) {
    Destroy(&self.gameObject());
    return false;
  }
  instance = Ref<T>(self);
  if (keepAcrossScenes) DontDestroyOnLoad(self.gameObject());
  return true;
}

}  // namespace kelvo
