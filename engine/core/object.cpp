#include "engine/core/object.h"

#include <atomic>
#include <vector>

#include "engine/core/engine_state.h"

namespace kelvo {
namespace {
struct Slot {
  Object* object = nullptr;
  uint32_t generation = 0;  // of the object in it; 0 while free
};
// Each engine's own table (engine_state.h).
struct Registry {
  std::vector<Slot> slots{Slot{}};  // slot 0 is never handed out
  std::vector<uint32_t> freeList;
  size_t live = 0;
};
Registry& registry() { return EngineState<Registry>(); }

// Generations are counted for the whole process, not per table: a handle kept from one
// engine can never name an object that a later engine's table put in the same slot.
uint32_t NextGeneration() {
  static std::atomic<uint32_t> next{0};
  uint32_t g = ++next;
  if (g == 0) g = ++next;  // 0 is reserved for "no object"
  return g;
}
}  // namespace

Object::Object() {
  Registry& r = registry();
  uint32_t index;
  if (!r.freeList.empty()) {
    index = r.freeList.back();
    r.freeList.pop_back();
  } else {
    index = static_cast<uint32_t>(r.slots.size());
    r.slots.push_back(Slot{});
  }
  r.slots[index] = Slot{this, NextGeneration()};
  id_ = ObjectId{index, r.slots[index].generation};
  ++r.live;
}

Object::~Object() {
  Registry& r = registry();
  // An object outliving its engine's table is not in the current one: nothing to free there.
  if (id_.index >= r.slots.size() || r.slots[id_.index].object != this) return;
  r.slots[id_.index] = Slot{};
  r.freeList.push_back(id_.index);
  --r.live;
}

namespace detail {
Object* ResolveObject(ObjectId id) {
  if (!id.valid()) return nullptr;
  const Registry& r = registry();
  if (id.index >= r.slots.size()) return nullptr;
  const Slot& s = r.slots[id.index];
  return s.generation == id.generation ? s.object : nullptr;
}
size_t LiveObjectCount() { return registry().live; }
}  // namespace detail

}  // namespace kelvo
