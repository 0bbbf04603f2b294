// UIEvent: the listeners of a widget's event (a button's onClick, a slider's onValueChanged).
#pragma once

#include <functional>
#include <vector>

namespace kelvo {

template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;
  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }
  void RemoveAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  // Calls every listener in the order added. Listeners may add or remove listeners (or
  // destroy the widget's object): the call runs on a copy of the list.
  void Invoke(Args... args) const {
    auto copy = listeners_;
    for (auto& l : copy)
      if (l) l(args...);
  }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace kelvo
