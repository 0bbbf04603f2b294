#include "engine/core/coroutine.h"

#include <exception>
#include <vector>

#include "engine/core/gameobject.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/engine_state.h"
#include "engine/core/time.h"

namespace kelvo {

// Rethrows to learn the type, then swallows it, so the body still reaches its final suspend and
// `ResumeAt` sees it done. An exception escaping `resume()` would skip `--s.depth`, and `Cleanup`
// would then never run.
void Coroutine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    KLOG_ERROR("coroutine ended by an exception: %s", e.what());
  } catch (...) {
    KLOG_ERROR("coroutine ended by an unknown exception");
  }
}

bool CoroutineHandle::running() const { return detail::CoroutineScheduler::IsRunning(*this); }

// A coroutine started in the `Update` of frame 10 is already polled by that frame's pass; the
// frame test holds it until frame 11.
detail::WaitAwaiter NextFrame() {
  int f = Time::frameCount();
  return {[f] { return Time::frameCount() > f; }};
}

detail::WaitAwaiter WaitForSeconds(float seconds) {
  int f = Time::frameCount();
  float until = Time::time() + seconds;
  return {[f, until] { return Time::frameCount() > f && Time::time() >= until; }};
}

detail::WaitAwaiter WaitForSecondsRealtime(float seconds) {
  int f = Time::frameCount();
  float until = Time::realtimeSinceStartup() + seconds;
  return {[f, until] { return Time::frameCount() > f && Time::realtimeSinceStartup() >= until; }};
}

detail::WaitAwaiter WaitUntil(std::function<bool()> predicate) {
  return {[p = std::move(predicate)] { return p(); }};
}

detail::WaitAwaiter operator co_await(const std::shared_ptr<AsyncOperation>& op) {
  return {[op] { return !op || op->isDone(); }};
}

// If `other` sits earlier in the table and ends in this pass, the waiter resumes in the same pass,
// otherwise in the next. An empty handle counts as ended.
detail::WaitAwaiter operator co_await(CoroutineHandle other) {
  return {[other] { return !other.running(); }};
}

namespace detail {
namespace {
struct Record {
  uint64_t id;
  Coroutine::Handle handle;
  Ref<Behaviour> owner;
  bool dead = false;
  bool running = false;
};
struct SchedulerState {
  std::vector<Record> records;
  uint64_t nextId = 0;
  int depth = 0;  // >0 while any coroutine body is executing or a pass is iterating
  bool cleaning = false;
};
SchedulerState& S() { return EngineState<SchedulerState>(); }  // each engine its own

// Frames are destroyed only when no coroutine is executing, so that a coroutine that ends its
// own owner (or itself) is never torn down under its own feet.
void Cleanup() {
  SchedulerState& s = S();
  if (s.depth > 0 || s.cleaning) return;
  s.cleaning = true;
  bool any = true;
  while (any) {
    any = false;
    std::vector<Coroutine::Handle> doomed;
    size_t w = 0;
    for (size_t r = 0; r < s.records.size(); ++r) {
      if (s.records[r].dead) {
        doomed.push_back(s.records[r].handle);
      } else {
        s.records[w++] = s.records[r];
      }
    }
    // The table is compacted before any frame is destroyed, because destructors of locals may
    // search it or add to it.
    s.records.resize(w);
    for (auto h : doomed) {
      any = true;
      h.destroy();  // locals' destructors may stop more coroutines: loop again
    }
  }
  s.cleaning = false;
}

Record* FindRecord(uint64_t id) {
  for (Record& r : S().records)
    if (r.id == id) return &r;
  return nullptr;
}

// Takes an index, not a reference: the body may start coroutines and reallocate the table. The
// index stays valid because a raised `depth` keeps `Cleanup` from compacting.
void ResumeAt(size_t index) {
  SchedulerState& s = S();
  s.records[index].running = true;
  Coroutine::Handle h = s.records[index].handle;
  ++s.depth;
  h.resume();
  --s.depth;
  Record& r = s.records[index];  // the vector may have grown meanwhile
  r.running = false;
  if (h.done()) r.dead = true;
}
}  // namespace

CoroutineHandle CoroutineScheduler::Start(Behaviour& owner, Coroutine coroutine) {
  Coroutine::Handle h = coroutine.release();
  if (!h) return {};
  SchedulerState& s = S();
  uint64_t id = ++s.nextId;
  s.records.push_back(Record{id, h, Ref<Behaviour>(owner)});
  ResumeAt(s.records.size() - 1);
  CoroutineHandle handle(id);
  Cleanup();
  return handle;
}

// A coroutine that stops itself runs on to its next suspension and is not resumed after it.
void CoroutineScheduler::Stop(CoroutineHandle handle) {
  if (Record* r = FindRecord(handle.id())) r->dead = true;
  Cleanup();
}

void CoroutineScheduler::StopAll(const Behaviour& owner) {
  SchedulerState& s = S();
  bool any = false;
  for (Record& r : s.records) {
    // A destroyed owner's handle reads null; match by identity instead.
    if (!r.dead && r.owner.id() == owner.objectId()) {
      r.dead = true;
      any = true;
    }
  }
  if (any) Cleanup();
}

bool CoroutineScheduler::IsRunning(CoroutineHandle handle) {
  if (!handle) return false;
  Record* r = FindRecord(handle.id());
  return r && !r->dead;
}

size_t CoroutineScheduler::CountFor(const Behaviour& owner) {
  size_t n = 0;
  for (const Record& r : S().records)
    if (!r.dead && r.owner.id() == owner.objectId()) ++n;
  return n;
}

void CoroutineScheduler::Tick() {
  SchedulerState& s = S();
  ++s.depth;
  const size_t n = s.records.size();  // coroutines started during the pass wait for the next
  for (size_t i = 0; i < n; ++i) {
    Record& r = s.records[i];
    if (r.dead || r.running) continue;
    Behaviour* owner = r.owner.get();
    // Deactivating the object ends the coroutine rather than pausing it; merely disabling the
    // behaviour does not.
    if (!owner || !owner->gameObject().activeInHierarchy()) {
      r.dead = true;
      continue;
    }
    auto& wait = r.handle.promise().wait;
    if (wait && !wait()) continue;
    // Indexed afresh because `wait()` may have grown the table and left `r` dangling. Cleared
    // before resuming, since the body's next `co_await` stores a new predicate here.
    s.records[i].handle.promise().wait = nullptr;
    ResumeAt(i);
  }
  --s.depth;
  Cleanup();
}

void CoroutineScheduler::Clear() {
  SchedulerState& s = S();
  for (Record& r : s.records) r.dead = true;
  // Lifts the guard in `Cleanup`, so call this only while no coroutine body is executing.
  s.depth = 0;
  Cleanup();
}

}  // namespace detail
}  // namespace kelvo
