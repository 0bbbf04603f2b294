// Internal: state that engine libraries keep for the life of one engine (the lifecycle
// lists, the scene registry and scenes, the physics registry, the render overlay). Not for
// game code.
//
//   struct RegistryState { ... };                           // any default-constructible type
//   RegistryState& S() { return EngineState<RegistryState>(); }
//
// The live Engine owns one store; `~Engine` destroys it after its objects and systems,
// newest state first. While no engine is alive, a process store holds what tools and
// engine-less tests make; the next engine takes it over whole, so state made before the
// engine (scenes registered by main, objects built by a tool) carries into it exactly once.
#pragma once

#include <memory>
#include <vector>

namespace kelvo::detail {

int NewStateSlot();
template <class T>
int StateSlot() {
  static const int slot = NewStateSlot();
  return slot;
}

class StateStore {
 public:
  StateStore() = default;
  ~StateStore() { Clear(); }
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  template <class T>
  T& get() {
    const size_t slot = size_t(StateSlot<T>());
    if (slot >= states_.size()) states_.resize(slot + 1);
    if (!states_[slot]) {
      states_[slot] = std::make_unique<Holder<T>>();
      order_.push_back(slot);
    }
    return static_cast<Holder<T>&>(*states_[slot]).value;
  }
  // Destroys every state, newest first. A state's destructor may still read older ones.
  void Clear();

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <class T>
  struct Holder final : Base {
    T value{};
  };
  std::vector<std::unique_ptr<Base>> states_;
  std::vector<size_t> order_;  // creation order
};

// The live engine's store, else the process store.
StateStore& CurrentStateStore();
// Engine only: hands the process store to a new engine (leaving a fresh one behind), and
// makes `store` (or, with null, the process store) the current one.
std::unique_ptr<StateStore> TakeProcessStateStore();
void SetCurrentStateStore(StateStore* store);

}  // namespace kelvo::detail

namespace kelvo {
template <class T>
T& EngineState() {
  return detail::CurrentStateStore().get<T>();
}
}  // namespace kelvo
