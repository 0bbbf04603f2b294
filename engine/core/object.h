// Object identity and weak handles.
//
// Every GameObject and Component registers in its engine's slot table. A `Ref<T>` holds the
// slot index and the generation the object got; once the object is freed the slot forgets it
// and the handle reads as null. Slots are reused, generations are not (they are counted for
// the whole process), so a stale handle can never reach the object that later takes its slot,
// in this engine or a later one.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo {

struct ObjectId {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0 never names a live object
  constexpr bool operator==(const ObjectId&) const = default;
  constexpr bool valid() const { return generation != 0; }
};

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectId objectId() const { return id_; }
  // Unique for the life of the process (the slot index alone is reused).
  uint64_t GetInstanceID() const { return (static_cast<uint64_t>(id_.generation) << 32) | id_.index; }

 private:
  ObjectId id_;
};

namespace detail {
Object* ResolveObject(ObjectId id);
size_t LiveObjectCount();
}  // namespace detail

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : id_(object ? static_cast<const Object*>(object)->objectId() : ObjectId{}) {}
  Ref(T& object) : id_(static_cast<const Object&>(object).objectId()) {}
  template <class U>
  Ref(const Ref<U>& other) : id_(other.get() ? other.id() : ObjectId{}) {
    static_assert(std::is_convertible_v<U*, T*>, "Ref<U> converts only to a Ref of a base class");
  }

  // The object, or nullptr once it was destroyed (or for an empty handle).
  T* get() const {
    // The slot held a T when the handle was made; the generation check proves it still does.
    return static_cast<T*>(detail::ResolveObject(id_));
  }
  T* operator->() const {
    T* p = get();
    assert(p && "Ref used after its object was destroyed; check it first");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  ObjectId id() const { return id_; }
  void reset() { id_ = {}; }

 private:
  ObjectId id_;
};

}  // namespace kelvo
