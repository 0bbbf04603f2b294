// kelvo-rally: parse the flags, build the engine, register the scenes, run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "content/scenes.h"
#include "content/window_icon.h"
#include "data/save_files.h"
#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/platform/compat.h"
#include "engine/platform/data_files.h"
#include "engine/platform/sdl_backend.h"
#include "engine/render/render_system.h"
#include "engine/standard_systems.h"
#include "race/race.h"
#include "tools/autopilot/autopilot.h"
#include "tools/autopilot/online_run.h"
#include "tools/autopilot/career.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

struct Options {
  bool headless = false;
  int frames = -1;
  float dt = 1.0f / 60.0f;
  std::string scene;
  std::string dataDir;
  std::string dataRoot;
  std::string settingsFile;
  LogLevel logLevel = LogLevel::Info;
  bool fullscreen = false;
  std::string screenshot;
  int screenshotFrame = -1;
  bool autoplay = false;
  bool online = false;     // --online: play an online race through the menus (with --autoplay)
  std::string onlineName;  // --name
  float skill = 1.0f;      // --autoplay-skill
  uint32_t seed = 0;       // --seed
  std::string recordAudio;
  autopilot::PlayerOptions player;  // the hand that drives with --autoplay
  int career = 0;  // races of --career; 0: none
  autopilot::GaragePlan garage;  // --buy, --spin (its draws: --seed)
  std::optional<TouchTimeline> touches;  // --touches
  bool reportRun = false;                // --report-run
};

const char* kUsage =
    "usage: kelvo-rally [options]\n"
    "  --headless          no window and no devices; a manual clock steps each frame by --dt\n"
    "  --frames N          stop after N frames\n"
    "  --dt SECONDS        frame time of the headless clock (default 0.016667)\n"
    "  --scene NAME        start in scene NAME instead of the boot scene\n"
    "  --data-dir DIR      where saves live (default $XDG_DATA_HOME/kelvo-rally or ~/.local/share/kelvo-rally)\n"
    "  --data-root DIR     where the game's data (levels/, fonts/, audio/) is; default: the setting\n"
    "                      data.root, else beside the executable, the install prefix, the source tree\n"
    "  --settings FILE     JSON settings (default DIR/settings.json when it exists); KELVO_* variables override it\n"
    "  --log-level LEVEL   debug, info, warning, error or off (default info)\n"
    "  --fullscreen        open the window full screen\n"
    "  --screenshot PATH   write frame --at FRAME as a PNG to PATH and quit (works with --headless)\n"
    "  --at FRAME          the frame to capture (default 1)\n"
    "  --autoplay          the autopilot drives the race; one line of JSON with the result when it\n"
    "                      ends, then exit (a race scene given with --scene gets the menus' set-up)\n"
    "  --online            with --autoplay: boot, open the multiplayer screen, register --name if the\n"
    "                      player has none, race the chosen opponent and print one line of JSON\n"
    "  --name NAME         the online name to register (with --online)\n"
    "  --autoplay-skill F  the autopilot's skill from 0 to 1 (default 1): lower drives slower and\n"
    "                      less exactly, still finishing\n"
    "  --seed N            seed of the autopilot's skill model, of react's delays and of the\n"
    "                      garage's prize spins with --career --spin (default 0)\n"
    "  --autoplay-policy NAME  the hand that drives with --autoplay: autopilot (default), hold,\n"
    "                      air-release, ground-hold, react (the autopilot's plan, each switch late)\n"
    "                      or flip (react, and a backflip for the boost where a jump allows one)\n"
    "  --reaction MIN_MS:MAX_MS  react, flip: the random delay of each switch (default 80:200)\n"
    "  --min-switch MS     react: the shortest time between two switches (default 0)\n"
    "  --record-audio PATH mix the game's sound into a WAV file at PATH instead of playing it\n"
    "  --career N          with --autoplay: play N races from the boot scene through the menus' buttons,\n"
    "                      a JSON line per race and one with the saved stars and coins at the end\n"
    "  --buy CAR:COLOUR    with --career: first buy this car (if not owned) and colour in the garage,\n"
    "                      0-based indexes; repeatable; the last pair becomes the car raced\n"
    "  --spin N            with --career: then spin the prize spin N times while the coins allow\n"
    "  --touches TEXT      with --autoplay: a finger plays this touch timeline (Base64, as --report-run\n"
    "                      gives it) instead of the policy, from the car's first step\n"
    "  --report-run        with --autoplay: the report also carries the race's touch timeline\n"
    "                      (\"touches\") and its recorded run (\"run\", the run stream in Base64)\n"
    "  --help              this text\n";

// Built data worth keeping between runs (collision trees): the user's cache, never the
// data directory, so that clearing it loses nothing.
std::string DefaultCacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return std::string(xdg) + "/kelvo-rally";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/kelvo-rally";
  return {};
}

std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/kelvo-rally";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/kelvo-rally";
  return "kelvo-rally-data";
}

// Returns 0 to run, or the exit code to stop with.
int Parse(int argc, char** argv, Options& o) {
  auto value = [&](int& i, std::string_view flag) -> const char* {
    // "--scene --frames 10" forgot the scene's name: never take an option as a value.
    if (i + 1 >= argc || std::string_view(argv[i + 1]).rfind("--", 0) == 0) {
      std::fprintf(stderr, "kelvo-rally: %.*s needs a value\n%s", static_cast<int>(flag.size()), flag.data(), kUsage);
      return nullptr;
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (a == "--autoplay") {
      o.autoplay = true;
    } else if (a == "--online") {
      o.online = true;
    } else if (a == "--name") {
      const char* v = value(i, a);
      if (!v) return 2;
      o.onlineName = v;
    } else if (a == "--autoplay-skill") {
      const char* v = value(i, a);
      if (!v) return 2;
      char* end = nullptr;
      float f = std::strtof(v, &end);
      if (*end || !(f >= 0.0f && f <= 1.0f)) {
        std::fprintf(stderr, "kelvo-rally: --autoplay-skill wants a number from 0 to 1, not \"%s\"\n", v);
        return 2;
      }
      o.skill = f;
    } else if (a == "--autoplay-policy") {
      const char* v = value(i, a);
      if (!v) return 2;
      auto policy = autopilot::ParsePolicy(v);
      if (!policy) {
        std::fprintf(stderr, "kelvo-rally: --autoplay-policy wants one of %s, not \"%s\"\n",
                     autopilot::PolicyNames().c_str(), v);
        return 2;
      }
      o.player.policy = *policy;
    } else if (a == "--reaction" || a == "--min-switch") {
      const char* v = value(i, a);
      if (!v) return 2;
      std::string error;
      bool ok = a == "--reaction" ? autopilot::ParseReaction(v, o.player.reactionMin, o.player.reactionMax, error)
                                  : autopilot::ParseMilliseconds(v, o.player.minSwitch, error);
      if (!ok) {
        std::fprintf(stderr, "kelvo-rally: %.*s %s\n", static_cast<int>(a.size()), a.data(), error.c_str());
        return 2;
      }
    } else if (a == "--seed") {
      const char* v = value(i, a);
      if (!v) return 2;
      char* end = nullptr;
      unsigned long n = std::strtoul(v, &end, 10);
      if (*end || !*v) {
        std::fprintf(stderr, "kelvo-rally: --seed wants a whole number, not \"%s\"\n", v);
        return 2;
      }
      o.seed = static_cast<uint32_t>(n);
      o.player.seed = n;
    } else if (a == "--career") {
      const char* v = value(i, a);
      if (!v) return 2;
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      if (*end || n < 1 || n > 10000) {
        std::fprintf(stderr, "kelvo-rally: --career wants a number of races from 1 to 10000, not \"%s\"\n", v);
        return 2;
      }
      o.career = static_cast<int>(n);
    } else if (a == "--buy") {
      const char* v = value(i, a);
      if (!v) return 2;
      std::pair<int, int> pair;
      std::string error;
      if (!autopilot::ParseBuy(v, pair, error)) {
        std::fprintf(stderr, "kelvo-rally: %s\n", error.c_str());
        return 2;
      }
      o.garage.buys.push_back(pair);
    } else if (a == "--spin") {
      const char* v = value(i, a);
      if (!v) return 2;
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*end || !*v || n < 0 || n > 1000) {
        std::fprintf(stderr, "kelvo-rally: --spin wants a number of spins from 0 to 1000, not \"%s\"\n", v);
        return 2;
      }
      o.garage.spins = static_cast<int>(n);
    } else if (a == "--touches") {
      const char* v = value(i, a);
      if (!v) return 2;
      TimelineResult r = DecodeTouchTimeline(v);
      if (!r.timeline) {
        std::fprintf(stderr, "kelvo-rally: --touches: not a touch timeline (%s)\n", TimelineErrorName(r.error));
        return 2;
      }
      for (const TouchEvent& e : r.timeline->events)
        if (e.kind == TouchEvent::Kind::Restart) {
          std::fprintf(stderr, "kelvo-rally: --touches: the timeline restarts the race at step %u; only touches are played\n", e.step);
          return 2;
        }
      o.touches = std::move(r.timeline);
    } else if (a == "--report-run") {
      o.reportRun = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--frames") {
      const char* v = value(i, a);
      if (!v) return 2;
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      if (*end || n < 0) {
        std::fprintf(stderr, "kelvo-rally: --frames wants a whole number of frames >= 0, not \"%s\"\n", v);
        return 2;
      }
      o.frames = static_cast<int>(n);
    } else if (a == "--dt") {
      const char* v = value(i, a);
      if (!v) return 2;
      char* end = nullptr;
      float dt = std::strtof(v, &end);
      if (*end || !(dt > 0.0f) || dt > 1.0f) {
        std::fprintf(stderr, "kelvo-rally: --dt wants seconds between 0 and 1, not \"%s\"\n", v);
        return 2;
      }
      o.dt = dt;
    } else if (a == "--scene") {
      const char* v = value(i, a);
      if (!v) return 2;
      o.scene = v;
    } else if (a == "--screenshot") {
      const char* v = value(i, a);
      if (!v) return 2;
      o.screenshot = v;
    } else if (a == "--at") {
      const char* v = value(i, a);
      if (!v) return 2;
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      if (*end || n < 1) {
        std::fprintf(stderr, "kelvo-rally: --at wants a frame number >= 1, not \"%s\"\n", v);
        return 2;
      }
      o.screenshotFrame = static_cast<int>(n);
    } else if (a == "--settings") {
      const char* v = value(i, a);
      if (!v) return 2;
      o.settingsFile = v;
    } else if (a == "--record-audio") {
      const char* v = value(i, a);
      if (!v) return 2;
      o.recordAudio = v;
    } else if (a == "--data-root") {
      const char* v = value(i, a);
      if (!v) return 2;
      o.dataRoot = v;
    } else if (a == "--data-dir") {
      const char* v = value(i, a);
      if (!v) return 2;
      o.dataDir = v;
    } else if (a == "--log-level") {
      const char* v = value(i, a);
      if (!v) return 2;
      if (!ParseLogLevel(v, o.logLevel)) {
        std::fprintf(stderr, "kelvo-rally: unknown log level \"%s\" (debug, info, warning, error, off)\n", v);
        return 2;
      }
    } else {
      std::fprintf(stderr, "kelvo-rally: unknown option \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (o.online && !o.autoplay) {
    std::fprintf(stderr, "kelvo-rally: --online needs --autoplay\n");
    return 2;
  }
  if (o.online && o.career > 0) {
    std::fprintf(stderr, "kelvo-rally: --online and --career are separate runs; choose one\n");
    return 2;
  }
  if (o.career > 0 && !o.autoplay) {
    std::fprintf(stderr, "kelvo-rally: --career needs --autoplay\n");
    return 2;
  }
  if (!o.garage.empty() && o.career == 0) {
    std::fprintf(stderr, "kelvo-rally: --buy and --spin go with --autoplay --career N\n");
    return 2;
  }
  if (o.career > 0 && !o.scene.empty()) {
    std::fprintf(stderr, "kelvo-rally: --career starts at the boot scene; leave out --scene\n");
    return 2;
  }
  if ((o.touches || o.reportRun) && (!o.autoplay || o.online || o.career > 0)) {
    std::fprintf(stderr, "kelvo-rally: --touches and --report-run go with --autoplay (one race)\n");
    return 2;
  }
  if (o.screenshotFrame > 0 && o.screenshot.empty()) {
    std::fprintf(stderr, "kelvo-rally: --at needs --screenshot PATH\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (int rc = Parse(argc, argv, opt); rc != 0) return rc < 0 ? 0 : rc;
  SetLogLevel(opt.logLevel);

  EngineConfig config;
  config.headless = opt.headless;
  config.fullscreen = opt.fullscreen;
  config.headlessDt = opt.dt;
  config.recordAudio = !opt.recordAudio.empty();
  config.dataDir = opt.dataDir.empty() ? DefaultDataDir() : opt.dataDir;
  config.cacheDir = DefaultCacheDir();

  // Settings come first: the singletons read them as they start.
  std::string error;
  if (!opt.settingsFile.empty()) {
    if (!Settings::Load(opt.settingsFile, &error)) {
      std::fprintf(stderr, "kelvo-rally: --settings: %s\n", error.c_str());
      return 2;
    }
  } else if (std::filesystem::exists(config.dataDir + "/settings.json")) {
    if (!Settings::Load(config.dataDir + "/settings.json", &error))
      KLOG_ERROR("%s; using the built-in settings", error.c_str());
  }

  // The game's data before anything reads it: without it no race can start.
  if (!DataFiles::MountDefault(opt.dataRoot, error)) {
    std::fprintf(stderr, "kelvo-rally: %s\n", error.c_str());
    return 1;
  }

  std::unique_ptr<PlatformBackend> backend;
  if (!opt.headless) {
    auto sdl = std::make_unique<SdlBackend>(config, RenderWindowFlags());
    if (!sdl->ok()) {
      std::fprintf(stderr, "kelvo-rally: cannot open a window (no display?); try --headless\n");
      return 1;
    }
    sdl->SetIcon(content::kWindowIconSize, content::kWindowIconSize, content::WindowIconPixels());
    backend = std::move(sdl);
  }

  SetSavedHook([](const std::string&) { PersistDataDirectory(); });
  content::RegisterScenes();
  Engine engine(config, std::move(backend));
  AddStandardSystems(engine);
  AudioSystem* recorder = nullptr;
  if (!opt.recordAudio.empty()) {
    recorder = engine.GetSystem<AudioSystem>();
    if (!recorder || !recorder->RecordTo(opt.recordAudio, error)) {
      std::fprintf(stderr, "kelvo-rally: --record-audio: %s\n", recorder ? error.c_str() : "no audio system");
      return 1;
    }
  }
  if (!opt.screenshot.empty()) {
    // Headless runs draw only for a screenshot, into an off-screen context.
    RenderSystem* rs = RenderSystem::instance() ? RenderSystem::instance() : &RenderSystem::Install(engine);
    if (!rs->ok()) {
      std::fprintf(stderr, "kelvo-rally: no GL context for --screenshot\n");
      return 1;
    }
    rs->ScreenshotAt(opt.screenshot, opt.screenshotFrame > 0 ? opt.screenshotFrame : 1, true);
  }

  autopilot::AutopilotSystem* pilot = nullptr;
  if (opt.autoplay && opt.online) {
    autopilot::InstallOnline(engine, {.name = opt.onlineName, .skill = opt.skill, .seed = opt.seed});
    if (!engine.Boot(content::kBootScene)) return 2;
    return engine.Run(opt.frames);
  }
  if (opt.autoplay) {
    autopilot::AutopilotSystem::Options pilotOptions;
    pilotOptions.skill = opt.skill;
    pilotOptions.seed = opt.seed;
    // With a screenshot to take, the run goes on to its frame (past the finish, to the
    // result screens) and the capture ends it; a career goes on to its next race.
    pilotOptions.quitWhenDone = opt.screenshot.empty() && opt.career == 0;
    pilotOptions.player = opt.player;
    pilotOptions.touches = opt.touches;
    pilotOptions.reportRun = opt.reportRun;
    pilot = static_cast<autopilot::AutopilotSystem*>(
        &engine.AddSystem(std::make_unique<autopilot::AutopilotSystem>(pilotOptions)));
    pilot->onReport = [](const autopilot::RaceReport& r) {
      std::printf("%s\n", r.ToJson().c_str());
      std::fflush(stdout);
    };
  }
  autopilot::CareerSystem* career = nullptr;
  if (opt.career > 0) {
    autopilot::CareerSystem::Options co;
    co.races = opt.career;
    co.garage = opt.garage;
    co.garage.seed = opt.seed;
    career = static_cast<autopilot::CareerSystem*>(&engine.AddSystem(std::make_unique<autopilot::CareerSystem>(co, *pilot)));
    career->onLine = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }

  std::string start = opt.scene.empty() ? content::kBootScene : opt.scene;
  if (!engine.Boot(start)) {
    std::fprintf(stderr, "kelvo-rally: no scene named \"%s\"; the scenes are:\n", start.c_str());
    for (const std::string& name : SceneManager::sceneNames()) std::fprintf(stderr, "  %s\n", name.c_str());
    return 2;
  }
  int rc = engine.Run(opt.frames);
  if (RenderSystem* rs = RenderSystem::instance(); rs && rs->screenshotPending()) {
    std::fprintf(stderr, "kelvo-rally: the run ended at frame %d, before the --screenshot frame %d; nothing was written\n",
                 Time::frameCount(), opt.screenshotFrame > 0 ? opt.screenshotFrame : 1);
    rc = rc ? rc : 1;
  }
  if (recorder) {
    if (recorder->FinishRecording(error))
      KLOG_INFO("--record-audio: %.1f s of sound in %s", float(Time::unscaledTime()), opt.recordAudio.c_str());
    else {
      std::fprintf(stderr, "kelvo-rally: --record-audio: %s\n", error.c_str());
      rc = rc ? rc : 1;
    }
  }
  if (career) {
    if (!career->finished()) {
      std::fprintf(stderr, "kelvo-rally: career: stopped after %d of %d races\n", career->racesRun(), opt.career);
      return rc ? rc : 1;
    }
    return career->failed() ? 1 : rc;
  }
  if (pilot) {
    // Stopped by --frames (or the window) before the race ended: report where it stood.
    if (!pilot->reported()) {
      autopilot::RaceReport r;
      r.scene = SceneManager::GetActiveScene().name();
      r.policy = autopilot::PolicyName(opt.player.policy);
      if (GameManager* gm = GameManager::instance.get()) {
        r.time = gm->time;
        r.checkpoints = gm->activatedCheckpoints();
        r.checkpointsTotal = static_cast<int>(gm->trackChepoints.size());
        if (RaceCar* car = gm->driver.get()) r.damage = car->damage;
      }
      std::printf("%s\n", r.ToJson().c_str());
    }
    return rc;
  }
  if (opt.headless) std::printf("scene: %s\n", SceneManager::GetActiveScene().name().c_str());
  return rc;
}
