// race_digest: every track file driven by several hands, one line per race with the race's
// JSON and a digest of the whole world on every frame (each object's world pose, the car's
// velocities, damage and race clock, bit for bit). A change that must not alter any race
// (speed work, refactors) compares this output before and after:
//
//   race_digest > before.txt   ... change ...   race_digest > after.txt && diff before.txt after.txt
//
// Flags: --scene NAME (only that scene), --policy NAME (only that hand), --frames-out FILE
// (one digest per frame of every run, to find the first frame that differs).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/components.h"
#include "engine/ui/rect_transform.h"
#include "race/race.h"
#include "tests/support/race_runs.h"
#include "vehicle/driver.h"

using namespace kelvo;

namespace {

struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  void f(float v) { bytes(&v, sizeof v); }
  void v3(Vector3 v) { f(v.x); f(v.y); f(v.z); }
  void q(Quaternion r) { f(r.x); f(r.y); f(r.z); f(r.w); }
};

// Cameras and interfaces are left out: the shake is seeded from the clock on purpose, a
// panel may wait on a web request's answer, and no race reads either.
void HashTree(Fnv& d, Transform& t) {
  GameObject& o = t.gameObject();
  if (!o.activeInHierarchy() || o.GetComponent<Camera>() || o.GetComponent<Canvas>()) return;
  d.v3(t.position());
  d.q(t.rotation());
  for (int i = 0; i < t.childCount(); ++i) HashTree(d, *t.GetChild(i));
}

uint64_t WorldDigest() {
  Fnv d;
  for (GameObject* root : SceneManager::GetActiveScene().GetRootGameObjects()) HashTree(d, root->transform());
  if (Driver* car = Driver::current()) {
    if (car->rb) {
      d.v3(car->rb->velocity());
      d.v3(car->rb->angularVelocity());
    }
    d.f(car->damage);
  }
  if (GameManager* gm = GameManager::instance.get()) d.f(gm->time);
  return d.h;
}

std::vector<std::string> AllScenes() {
  std::vector<std::string> scenes;
  for (const std::string& level : test_support::LevelFileNames()) scenes.push_back("Levels/" + level);
  for (int c = 0; c < 10; ++c) scenes.push_back("Levels/Circuit" + std::to_string(c));
  scenes.push_back("Levels/LevelSetup");
  return scenes;
}

}  // namespace

int main(int argc, char** argv) {
  std::string onlyScene, onlyPolicy, framesOut;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--scene")) onlyScene = argv[i + 1];
    else if (!std::strcmp(argv[i], "--policy")) onlyPolicy = argv[i + 1];
    else if (!std::strcmp(argv[i], "--frames-out")) framesOut = argv[i + 1];
    else { std::fprintf(stderr, "usage: race_digest [--scene NAME] [--policy NAME] [--frames-out FILE]\n"); return 2; }
  }
  const autopilot::Policy hands[] = {autopilot::Policy::Autopilot, autopilot::Policy::Hold,
                                     autopilot::Policy::AirRelease, autopilot::Policy::React};
  FILE* frames = framesOut.empty() ? nullptr : std::fopen(framesOut.c_str(), "w");
  for (const std::string& scene : AllScenes()) {
    if (!onlyScene.empty() && scene != onlyScene) continue;
    for (autopilot::Policy hand : hands) {
      if (!onlyPolicy.empty() && onlyPolicy != autopilot::PolicyName(hand)) continue;
      Fnv all;
      int frameCount = 0;
      test_support::RaceRunSpec spec;
      spec.scene = scene;
      spec.player.policy = hand;
      spec.player.seed = 1;
      spec.everyFrame = [&](int frame) {
        uint64_t h = WorldDigest();
        all.bytes(&h, sizeof h);
        frameCount = frame + 1;
        if (frames) std::fprintf(frames, "%s %s %d %016llx\n", scene.c_str(), autopilot::PolicyName(hand), frame,
                                 static_cast<unsigned long long>(h));
      };
      test_support::RaceRun run = test_support::RunRace(spec);
      std::printf("%s %s frames=%d digest=%016llx %s\n", scene.c_str(), autopilot::PolicyName(hand), frameCount,
                  static_cast<unsigned long long>(all.h), run.report.ToJson().c_str());
      std::fflush(stdout);
    }
  }
  if (frames) std::fclose(frames);
  return 0;
}
