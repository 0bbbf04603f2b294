#include "engine/core/engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/animator.h"
#include "engine/core/coroutine.h"
#include "engine/core/engine_state.h"
#include "engine/core/gameobject.h"
#include "engine/core/input.h"
#include "engine/core/lifecycle.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/platform/compat.h"

namespace kelvo {
namespace {
// Starts made by Starts (made by Starts...) run before the frame's time: this many rounds.
constexpr int kStartRoundsBeforeFrame = 4;
Engine* g_engine = nullptr;
std::string g_dataPath;
bool g_dataWritable = false;

// Whether a file can be made in `dir`, as every save makes its temporary file there.
bool CanWriteIn(const std::string& dir, std::string& reason) {
  // The error_code overloads report failure through their result instead of throwing, so a bad
  // path ends as a reason string for the log.
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    reason = std::filesystem::exists(dir, ec) ? "it is a file, not a directory" : "it does not exist";
    return false;
  }
  const std::filesystem::path probe = std::filesystem::path(dir) / ".kelvo-write-probe";
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    // Read errno straight after fopen, before another library call can change it.
    reason = std::strerror(errno);
    return false;
  }
  std::fclose(f);
  std::filesystem::remove(probe, ec);
  return true;
}

// A function-local static is built on first use, so static initialisers elsewhere may already
// store state here. The reference to the pointer itself lets TakeProcessStateStore swap the store
// out.
std::unique_ptr<detail::StateStore>& ProcessStore() {
  static std::unique_ptr<detail::StateStore> store = std::make_unique<detail::StateStore>();
  return store;
}
detail::StateStore* g_currentStore = nullptr;
}  // namespace

namespace detail {
int NewStateSlot() {
  static int next = 0;
  return next++;
}

void StateStore::Clear() {
  // The slot leaves order_ before its state is destroyed, so a state that a destructor creates
  // meanwhile is appended and destroyed in a later turn. States created in slots 2, 0, 1 go in the
  // order 1, 0, 2.
  while (!order_.empty()) {
    size_t slot = order_.back();
    order_.pop_back();
    states_[slot].reset();
  }
  states_.clear();
}

StateStore& CurrentStateStore() { return g_currentStore ? *g_currentStore : *ProcessStore(); }

std::unique_ptr<StateStore> TakeProcessStateStore() {
  auto taken = std::move(ProcessStore());
  // The move left a null pointer behind, which CurrentStateStore would dereference once no engine
  // is alive.
  ProcessStore() = std::make_unique<StateStore>();
  return taken;
}

void SetCurrentStateStore(StateStore* store) { g_currentStore = store; }
}  // namespace detail

bool PlatformBackend::OpenURL(const std::string& url) {
  KLOG_INFO("open URL (no browser on this platform): %s", url.c_str());
  return false;
}

Engine::Engine(EngineConfig config, std::unique_ptr<PlatformBackend> backend)
    : config_(std::move(config)), backend_(std::move(backend)) {
  if (g_engine) KLOG_ERROR("Engine: a second engine was created while one is alive; the newer one takes over");
  g_engine = this;
  state_ = detail::TakeProcessStateStore();
  detail::SetCurrentStateStore(state_.get());
  if (!backend_) backend_ = std::make_unique<HeadlessBackend>(config_.width, config_.height);
  detail::TimeControl::Reset();
  Input::Reset();
  // The configured size stands if the backend leaves these untouched.
  int w = config_.width, h = config_.height;
  backend_->DrawableSize(w, h);
  Input::SetScreenSize(w, h);
  g_dataPath = config_.dataDir;
  g_dataWritable = false;
  if (!g_dataPath.empty()) {
    std::error_code ec;
    // A failure here is not checked, because CanWriteIn then finds the directory unusable and
    // supplies the reason.
    std::filesystem::create_directories(g_dataPath, ec);
    std::string reason;
    g_dataWritable = CanWriteIn(g_dataPath, reason);
    if (!g_dataWritable)
      KLOG_ERROR("the data directory %s cannot be written (%s): progress and settings will not be kept", g_dataPath.c_str(),
                 reason.c_str());
  }
}

Engine::~Engine() {
  // The one teardown order: objects first (their OnDestroy may still use systems and the
  // registries), their coroutines, then the systems, then the libraries' state (physics
  // registry, render overlay, scene registry, lifecycle lists: newest first).
  SceneManager::Shutdown();
  detail::Lifecycle::FlushDestroys();
  detail::CoroutineScheduler::Clear();
  systems_.clear();
  // Cleared while this store is still the current one, so state destructors that call EngineState
  // reach it and not the process store.
  state_->Clear();
  // If a newer engine has taken over, the global pointers belong to it and must stay.
  if (g_engine == this) {
    g_engine = nullptr;
    detail::SetCurrentStateStore(nullptr);
  }
}

Engine* Engine::instance() { return g_engine; }

EngineSystem& Engine::AddSystem(std::unique_ptr<EngineSystem> system) {
  systems_.push_back(std::move(system));
  return *systems_.back();
}

bool Engine::Boot(std::string_view sceneName) {
  if (!SceneManager::HasScene(sceneName)) {
    KLOG_ERROR("Engine: cannot start in scene \"%.*s\": no such scene", static_cast<int>(sceneName.size()),
               sceneName.data());
    return false;
  }
  SceneManager::LoadScene(sceneName);
  SceneManager::ProcessLoads();
  detail::TimeControl::AlignSteps();
  for (auto& s : systems_) s->OnSceneActivated(SceneManager::GetActiveScene());
  return true;
}

void Engine::Frame(float unscaledDt) {
  if (auto* hb = dynamic_cast<HeadlessBackend*>(backend_.get())) hb->Advance(unscaledDt);
  int w = 0, h = 0;
  backend_->DrawableSize(w, h);
  Input::SetScreenSize(w, h);
  // Starts first, with those of the objects they make (a race controller makes the car and
  // the race interface): a Start that freezes the world (a race's objectives) does so before
  // any of the frame's time reaches the simulation, at every frame rate alike.
  for (int round = 0; round < kStartRoundsBeforeFrame; ++round) detail::Lifecycle::FlushStarts();
  detail::TimeControl::BeginFrame(unscaledDt, backend_->Now());
  Input::BeginFrame();
  for (auto& s : systems_) s->OnFrameStart();

  const int steps = detail::TimeControl::TakeFixedSteps();
  if (Time::deltaTime() <= 0) Input::SettleSteps();
  for (int i = 0; i < steps; ++i) {
    detail::TimeControl::BeginFixedStep();
    Input::BeginFixedStep();
    detail::Lifecycle::FlushStarts();
    detail::Lifecycle::RunPhase(detail::Lifecycle::Phase::FixedUpdate);
    for (auto& s : systems_) s->OnFixedStep(Time::fixedDeltaTime());
    detail::TimeControl::EndFixedStep();
  }
  for (auto& s : systems_) s->OnFixedStepsDone();

  detail::Lifecycle::FlushStarts();
  detail::Lifecycle::RunPhase(detail::Lifecycle::Phase::Update);
  detail::CoroutineScheduler::Tick();
  detail::Lifecycle::RunPhase(detail::Lifecycle::Phase::LateUpdate);
  Animator::TickAll(Time::unscaledDeltaTime(), Time::deltaTime());
  for (auto& s : systems_) s->OnLateFrame(Time::unscaledDeltaTime());
  if (backend_->visible()) for (auto& s : systems_) s->OnRender();  // nobody would see it
  backend_->Present();
  ++framesDrawn_;

  detail::Lifecycle::FlushDestroys();
  Scene* before = &SceneManager::GetActiveScene();
  SceneManager::ProcessLoads();
  Scene* after = &SceneManager::GetActiveScene();
  if (after != before) {
    // The new scene's steps start on a whole step of its own.
    detail::TimeControl::AlignSteps();
    for (auto& s : systems_) s->OnSceneActivated(*after);
  }
  detail::Lifecycle::FlushDestroys();
  for (auto& s : systems_) s->OnFrameEnd();
}

void Engine::RunFrames(int frames, float dt) {
  for (int i = 0; i < frames && !quit_; ++i) Frame(dt);
}

int Engine::Run(int maxFrames) {
  double last = backend_->Now();
  int frame = 0;
  auto step = [this, maxFrames, last, frame]() mutable {
    if ((maxFrames >= 0 && frame >= maxFrames) || quit_) return false;
    ++frame;
    if (!backend_->PumpEvents()) return false;
    float dt;
    if (backend_->headless()) {
      dt = config_.headlessDt;
    } else {
      double now = backend_->Now();
      dt = static_cast<float>(now - last);
      last = now;
    }
    Frame(dt);
    return true;
  };
  if (!backend_->headless() && HandFrameLoopToBrowser(step)) return exitCode_;
  while (step()) {
  }
  return exitCode_;
}

void Engine::RequestQuit(int exitCode) {
  // Just sets flags: the current frame runs to its end and the loops test quit_ before the next. A
  // later request replaces the exit code.
  quit_ = true;
  exitCode_ = exitCode;
}

const std::string& Application::persistentDataPath() { return g_dataPath; }
bool Application::persistentDataWritable() { return g_dataWritable; }
bool Application::isHeadless() { return !g_engine || g_engine->backend().headless(); }
void Application::Quit() {
  if (g_engine) g_engine->RequestQuit(0);
}
void Application::SetCursorVisible(bool visible) {
  if (g_engine) g_engine->backend().SetCursorVisible(visible);
}
bool Application::SetFullscreen(bool on) { return g_engine && g_engine->backend().SetFullscreen(on); }
bool Application::isFullscreen() { return g_engine && g_engine->backend().fullscreen(); }
void Application::Vibrate(float strength, float seconds) {
  if (g_engine) g_engine->backend().Vibrate(strength, seconds);
}
void Application::OpenURL(const std::string& url) {
  if (g_engine)
    g_engine->backend().OpenURL(url);
  else
    KLOG_INFO("open URL: %s", url.c_str());
}
namespace {
bool g_focused = true;
}  // namespace
bool Application::isFocused() { return g_focused; }
void Application::SetFocused(bool focused) {
  // A finger or button let go while the window had no focus never reports its release:
  // without this the first press after the focus returns would read as no change at all.
  if (!focused && g_focused) Input::ReleaseAll();
  g_focused = focused;
}
int Application::screenWidth() { return Input::screenWidth(); }
int Application::screenHeight() { return Input::screenHeight(); }

}  // namespace kelvo
