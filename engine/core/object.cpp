/*
 * Hands out the slots and generations behind object handles. Construction claims a slot and
 * destruction gives it back, while ResolveObject turns an index and generation pair into a pointer
 * or null; all of them share one registry.
 */
#include "engine/core/object.h"

#include <vector>

namespace kelvo {
namespace {
struct Slot {
  Object* object = nullptr;
  uint32_t generation = 1;
};
struct Registry {
  std::vector<Slot> slots{Slot{}};  // slot 0 is never handed out
  std::vector<uint32_t> freeList;
  size_t live = 0;
};
Registry& registry() {
  static Registry r;
  return r;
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
  r.slots[index].object = this;
  id_ = ObjectId{index, r.slots[index].generation};
  ++r.live;
}

Object::~Object() {
  Registry& r = registry();
  Slot& s = r.slots[id_.index];
  s.object = nullptr;
  // Example: the first object gets slot 1, generation 1. Its end moves the slot to generation 2,
  // so the old handle {1, 1} resolves to null even after a new object takes slot 1.
  if (++s.generation == 0) s.generation = 1;  // 0 is reserved for "no object"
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
