// kelvo-rally: parse the flags, build the engine, register the scenes, run.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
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
  int width = 1280, height = 720;  // --size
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
  std::vector<TouchTimeline> touches;  // --touches
  bool reportRun = false;                // --report-run
};

// Built data worth keeping between runs (collision trees): the user's cache, never the
// data directory, so that clearing it loses nothing.
std::string DefaultCacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return std::string(xdg) + "/kelvo-rally";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/kelvo-rally";
  return {};
}

// A variable that is set but empty counts as unset. With neither usable, saves go to a folder
// relative to the working directory.
std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/kelvo-rally";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/kelvo-rally";
  return "kelvo-rally-data";
}

// "<flag> wants <what>, not "<value>"": the one shape of every refused value.
std::string Wants(std::string_view flag, const std::string& what, const char* v) {
  return std::string(flag) + " wants " + what + ", not \"" + v + "\"";
}

// A whole number from `lo` to `hi` into `out`; the error (empty when taken) names the flag.
template <class T>
std::string Whole(std::string_view flag, const char* v, long long lo, long long hi, const std::string& what, T& out) {
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  if (!*v || *end || n < lo || n > hi) return Wants(flag, what, v);
  out = static_cast<T>(n);
  return {};
}

// A number within `ok` into `out`.
template <class Ok>
std::string Real(std::string_view flag, const char* v, Ok ok, const std::string& what, float& out) {
  char* end = nullptr;
  const float f = std::strtof(v, &end);
  if (!*v || *end || !ok(f)) return Wants(flag, what, v);
  out = f;
  return {};
}

// One command-line flag: its name, its value's name in the usage (null: it takes none), the
// usage text (continuation lines after "\n") and what it sets; `apply` returns the error
// (empty when taken).
struct Flag {
  const char* name;
  const char* value;
  const char* help;
  std::string (*apply)(Options& o, std::string_view flag, const char* v);
};

const Flag kFlags[] = {
    {"--headless", nullptr, "no window and no devices; a manual clock steps each frame by --dt",
     [](Options& o, std::string_view, const char*) { return o.headless = true, std::string(); }},
    {"--frames", "N", "stop after N frames",
     [](Options& o, std::string_view f, const char* v) {
       return Whole(f, v, 0, INT32_MAX, "a whole number of frames >= 0", o.frames);
     }},
    {"--dt", "SECONDS", "frame time of the headless clock (default 0.016667)",
     [](Options& o, std::string_view f, const char* v) {
       return Real(f, v, [](float dt) { return dt > 0.0f && dt <= 1.0f; }, "seconds between 0 and 1", o.dt);
     }},
    {"--scene", "NAME", "start in scene NAME instead of the boot scene",
     [](Options& o, std::string_view, const char* v) { return o.scene = v, std::string(); }},
    {"--data-dir", "DIR", "where saves live (default $XDG_DATA_HOME/kelvo-rally or ~/.local/share/kelvo-rally)",
     [](Options& o, std::string_view, const char* v) { return o.dataDir = v, std::string(); }},
    {"--data-root", "DIR",
     "where the game's data (levels/, fonts/, audio/) is; default: the setting\n"
     "data.root, else beside the executable, the install prefix, the source tree",
     [](Options& o, std::string_view, const char* v) { return o.dataRoot = v, std::string(); }},
    {"--settings", "FILE", "JSON settings (default DIR/settings.json when it exists); KELVO_* variables override it",
     [](Options& o, std::string_view, const char* v) { return o.settingsFile = v, std::string(); }},
    {"--log-level", "LEVEL", "debug, info, warning, error or off (default info)",
     [](Options& o, std::string_view f, const char* v) {
       return ParseLogLevel(v, o.logLevel) ? std::string() : Wants(f, "debug, info, warning, error or off", v);
     }},
    {"--fullscreen", nullptr, "open the window full screen",
     [](Options& o, std::string_view, const char*) { return o.fullscreen = true, std::string(); }},
    {"--size", "WIDTHxHEIGHT", "the window's (or a headless run's picture's) size (default 1280x720)",
     [](Options& o, std::string_view f, const char* v) {
       int w = 0, h = 0;
       char end = 0;
       if (std::sscanf(v, "%dx%d%c", &w, &h, &end) != 2 || w < 64 || h < 64 || w > 8192 || h > 8192)
         return Wants(f, "a size such as 1280x720 (64 to 8192 each way)", v);
       o.width = w;
       o.height = h;
       return std::string();
     }},
    {"--screenshot", "PATH", "write frame --at FRAME as a PNG to PATH and quit (works with --headless)",
     [](Options& o, std::string_view, const char* v) { return o.screenshot = v, std::string(); }},
    {"--at", "FRAME", "the frame to capture (default 1)",
     [](Options& o, std::string_view f, const char* v) {
       return Whole(f, v, 1, INT32_MAX, "a frame number >= 1", o.screenshotFrame);
     }},
    {"--autoplay", nullptr,
     "the autopilot drives the race; one line of JSON with the result when it\n"
     "ends, then exit (a race scene given with --scene gets the menus' set-up)",
     [](Options& o, std::string_view, const char*) { return o.autoplay = true, std::string(); }},
    {"--online", nullptr,
     "with --autoplay: boot, open the multiplayer screen, register --name if the\n"
     "player has none, race the chosen opponent and print one line of JSON",
     [](Options& o, std::string_view, const char*) { return o.online = true, std::string(); }},
    {"--name", "NAME", "the online name to register (with --online)",
     [](Options& o, std::string_view, const char* v) { return o.onlineName = v, std::string(); }},
    {"--autoplay-skill", "F",
     "the autopilot's skill from 0 to 1 (default 1): lower drives slower and\n"
     "less exactly, still finishing",
     [](Options& o, std::string_view f, const char* v) {
       return Real(f, v, [](float x) { return x >= 0.0f && x <= 1.0f; }, "a number from 0 to 1", o.skill);
     }},
    {"--seed", "N",
     "seed of the autopilot's skill model, of react's delays and of the\n"
     "garage's prize spins with --career --spin (default 0)",
     [](Options& o, std::string_view f, const char* v) {
       std::string error = Whole(f, v, 0, UINT32_MAX, "a whole number", o.seed);
       if (error.empty()) o.player.seed = o.seed;
       return error;
     }},
    {"--autoplay-policy", "NAME",
     "the hand that drives with --autoplay: autopilot (default), hold,\n"
     "air-release, ground-hold, react (the autopilot's plan, each switch late)\n"
     "or flip (react, and a backflip for the boost where a jump allows one)",
     [](Options& o, std::string_view f, const char* v) {
       auto policy = autopilot::ParsePolicy(v);
       if (!policy) return Wants(f, "one of " + autopilot::PolicyNames(), v);
       o.player.policy = *policy;
       return std::string();
     }},
    {"--reaction", "MIN_MS:MAX_MS", "react, flip: the random delay of each switch (default 80:200)",
     [](Options& o, std::string_view f, const char* v) {
       std::string error;
       if (autopilot::ParseReaction(v, o.player.reactionMin, o.player.reactionMax, error)) return std::string();
       return std::string(f) + " " + error;
     }},
    {"--min-switch", "MS", "react: the shortest time between two switches (default 0)",
     [](Options& o, std::string_view f, const char* v) {
       std::string error;
       return autopilot::ParseMilliseconds(v, o.player.minSwitch, error) ? std::string() : std::string(f) + " " + error;
     }},
    {"--record-audio", "PATH", "mix the game's sound into a WAV file at PATH instead of playing it",
     [](Options& o, std::string_view, const char* v) { return o.recordAudio = v, std::string(); }},
    {"--career", "N",
     "with --autoplay: play N races from the boot scene through the menus' buttons,\n"
     "a JSON line per race and one with the saved stars and coins at the end",
     [](Options& o, std::string_view f, const char* v) {
       return Whole(f, v, 1, 10000, "a number of races from 1 to 10000", o.career);
     }},
    {"--buy", "CAR:COLOUR",
     "with --career: first buy this car (if not owned) and colour in the garage,\n"
     "0-based indexes; repeatable; the last pair becomes the car raced",
     [](Options& o, std::string_view, const char* v) {
       std::pair<int, int> pair;
       std::string error;
       if (autopilot::ParseBuy(v, pair, error)) o.garage.buys.push_back(pair);
       return error;
     }},
    {"--spin", "N", "with --career: then spin the prize spin N times while the coins allow",
     [](Options& o, std::string_view f, const char* v) {
       return Whole(f, v, 0, 1000, "a number of spins from 0 to 1000", o.garage.spins);
     }},
    {"--touches", "TEXT",
     "with --autoplay: a finger plays this touch timeline (Base64, as --report-run\n"
     "gives it) instead of the policy, from the car's first step; repeatable: a circuit\n"
     "plays the one of its number. Without --scene the game goes on: the player starts\n"
     "the races through the menus, the finger drives each",
     [](Options& o, std::string_view f, const char* v) {
       TimelineResult r = DecodeTouchTimeline(v);
       if (!r.timeline) return std::string(f) + ": not a touch timeline (" + TimelineErrorName(r.error) + ")";
       for (const TouchEvent& e : r.timeline->events)
         if (e.kind == TouchEvent::Kind::Restart)
           return std::string(f) + ": the timeline restarts the race at step " + std::to_string(e.step) +
                  "; only touches are played";
       o.touches.push_back(std::move(*r.timeline));
       return std::string();
     }},
    {"--report-run", nullptr,
     "with --autoplay: the report also carries the race's touch timeline\n"
     "(\"touches\") and its recorded run (\"run\", the run stream in Base64)",
     [](Options& o, std::string_view, const char*) { return o.reportRun = true, std::string(); }},
};

// The usage text, from the flags' own rows.
const std::string& Usage() {
  static const std::string text = [] {
    std::string out = "usage: kelvo-rally [options]\n";
    auto line = [&](std::string head, const char* help) {
      head = "  " + head;
      head.resize(head.size() < 22 ? 22 : head.size() + 2, ' ');  // long heads keep two spaces
      for (const char* p = help; *p; ++p) {
        head += *p;
        if (*p == '\n') head += std::string(22, ' ');
      }
      out += head + "\n";
    };
    for (const Flag& f : kFlags) line(std::string(f.name) + (f.value ? std::string(" ") + f.value : ""), f.help);
    line("--help", "this text");
    return out;
  }();
  return text;
}

// Returns 0 to run, or the exit code to stop with.
int Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(Usage().c_str(), stdout);
      return -1;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : kFlags)
      if (a == f.name) flag = &f;
    if (!flag) {
      std::fprintf(stderr, "kelvo-rally: unknown option \"%s\"\n%s", argv[i], Usage().c_str());
      return 2;
    }
    const char* v = nullptr;
    if (flag->value) {
      // "--scene --frames 10" forgot the scene's name: never take an option as a value.
      if (i + 1 >= argc || std::string_view(argv[i + 1]).rfind("--", 0) == 0) {
        std::fprintf(stderr, "kelvo-rally: %s needs a value\n%s", flag->name, Usage().c_str());
        return 2;
      }
      v = argv[++i];
    }
    if (std::string error = flag->apply(o, a, v); !error.empty()) {
      std::fprintf(stderr, "kelvo-rally: %s\n", error.c_str());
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
  if ((!o.touches.empty() || o.reportRun) && (!o.autoplay || o.online || o.career > 0)) {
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
  config.width = opt.width;
  config.height = opt.height;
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
    if (!opt.touches.empty() && opt.scene.empty()) {
      // The player's own way through the menus to each race: wait for it, and go on after.
      pilotOptions.quitWhenDone = false;
      pilotOptions.maxFramesWithoutRace = pilotOptions.maxFrames = std::numeric_limits<int>::max();
    }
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
