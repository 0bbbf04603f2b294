// Coroutines: C++20 coroutines owned by a behaviour.
//
//   Coroutine Blink(float period) {
//     while (true) { Toggle(); co_await WaitForSeconds(period); }
//   }
//   StartCoroutine(Blink(0.5f));
//
// `StartCoroutine` runs the body at once up to its first `co_await`, like a call. Later
// resumptions happen once per frame, after every `Update` (see lifecycle.h). A coroutine ends
// when its body returns, when `StopCoroutine`/`StopAllCoroutines` is called, or when its
// owner is destroyed or its game object deactivated; it never resumes into a dead owner.
#pragma once

#include "engine/platform/compat.h"
#include <cstdint>
#include <functional>
#include <memory>

namespace kelvo {

class Behaviour;
class AsyncOperation;

// Handle to a started coroutine; `co_await` it to wait until it has ended.
class CoroutineHandle {
 public:
  CoroutineHandle() = default;
  explicit CoroutineHandle(uint64_t id) : id_(id) {}
  uint64_t id() const { return id_; }
  bool running() const;  // false once ended, stopped or for an empty handle
  explicit operator bool() const { return id_ != 0; }
  bool operator==(const CoroutineHandle&) const = default;

 private:
  uint64_t id_ = 0;
};

class Coroutine {
 public:
  struct promise_type {
    std::function<bool()> wait;  // resume when it returns true; empty = resume next pass
    Coroutine get_return_object() { return Coroutine(co::coroutine_handle<promise_type>::from_promise(*this)); }
    co::suspend_always initial_suspend() noexcept { return {}; }
    co::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = co::coroutine_handle<promise_type>;

  Coroutine() = default;
  explicit Coroutine(Handle h) : handle_(h) {}
  Coroutine(Coroutine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Coroutine& operator=(Coroutine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = o.handle_;
      o.handle_ = {};
    }
    return *this;
  }
  Coroutine(const Coroutine&) = delete;
  Coroutine& operator=(const Coroutine&) = delete;
  ~Coroutine() {
    if (handle_) handle_.destroy();
  }
  Handle release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

 private:
  Handle handle_;
};

namespace detail {
// Every awaitable sets the promise's wait predicate and suspends.
struct WaitAwaiter {
  std::function<bool()> ready;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h) { h.promise().wait = std::move(ready); }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resume on the next frame's coroutine pass.
detail::WaitAwaiter NextFrame();
// Resume once `seconds` of scaled time have passed (never while the time scale is 0);
// always at least one frame later.
detail::WaitAwaiter WaitForSeconds(float seconds);
// Resume once `seconds` of real time have passed, whatever the time scale.
detail::WaitAwaiter WaitForSecondsRealtime(float seconds);
// Resume on the first coroutine pass where `predicate` returns true (checked once a frame).
detail::WaitAwaiter WaitUntil(std::function<bool()> predicate);
// Resume once the scene load is done.
detail::WaitAwaiter operator co_await(const std::shared_ptr<AsyncOperation>& op);
// Resume once another coroutine has ended.
detail::WaitAwaiter operator co_await(CoroutineHandle other);

namespace detail {
// The scheduler behind StartCoroutine; the frame loop drives it.
class CoroutineScheduler {
 public:
  static CoroutineHandle Start(Behaviour& owner, Coroutine coroutine);
  static void Stop(CoroutineHandle handle);
  static void StopAll(const Behaviour& owner);
  static bool IsRunning(CoroutineHandle handle);
  static size_t CountFor(const Behaviour& owner);
  // One pass: resumes every coroutine whose wait is over (those started during the pass wait).
  static void Tick();
  // Ends every coroutine (engine shutdown).
  static void Clear();
};
}  // namespace detail

}  // namespace kelvo
