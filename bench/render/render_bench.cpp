// Frame cost of the renderer, off-screen at 1280x720: a scene of 2,000 low-poly meshes and
// 200 UI elements against an empty scene in the same run (the ratio is the renderer's own
// cost per frame). Run with SDL_VIDEODRIVER=offscreen on machines without a display.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

namespace {
using namespace kelvo;

struct World {
  std::unique_ptr<Engine> engine;
  RenderSystem* render = nullptr;
};

World Start(bool populated, int msaa) {
  SceneManager::RegisterExtraScene("Bench", [](SceneBuildContext&) {});
  EngineConfig config;
  config.width = 1280;
  config.height = 720;
  World w;
  w.engine = std::make_unique<Engine>(config);
  RenderOptions options;
  options.vsync = false;
  options.msaaSamples = msaa;
  w.render = &RenderSystem::Install(*w.engine, options);
  w.engine->Boot("Bench");
  auto* cam = GameObject::Create("Camera")->AddComponent<Camera>();
  cam->transform().SetPosition({0, 30, -60});
  cam->transform().LookAt({0, 0, 20});
  GameObject::Create("Sun")->AddComponent<Light>()->transform().SetRotation(Quaternion::Euler(50, -30, 0));
  if (!populated) return w;
  std::shared_ptr<Mesh> meshes[] = {Mesh::Box(), Mesh::Cylinder(0.5f, 1, 8), Mesh::Cone(0.6f, 1.5f, 7), Mesh::Sphere(0.6f, 1)};
  std::shared_ptr<Material> mats[] = {Material::Create("A", Color::Hex(0xf04a3a)), Material::Create("B", Color::Hex(0x3f9b4f)),
                                      Material::Create("C", Color::Hex(0x3a8cf0)), Material::Create("D", Color::Hex(0xffc928))};
  for (int i = 0; i < 2000; ++i) {
    auto* go = CreateMeshObject("Prop", meshes[i % 4], mats[(i / 4) % 4]);
    go->transform().SetPosition({static_cast<float>(i % 50) * 2.0f - 50.0f, 0, static_cast<float>(i / 50) * 2.0f});
  }
  auto* canvas = GameObject::Create("Canvas")->AddComponent<Canvas>();
  for (int i = 0; i < 200; ++i) {
    auto* rt = CreateUIObject(i % 2 ? "Label" : "Panel", &canvas->transform())->GetComponent<RectTransform>();
    rt->SetAnchors({0, 0}, {0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({170, 90});
    rt->SetAnchoredPosition({static_cast<float>(i % 10) * 190.0f + 10, static_cast<float>(i / 10) * 52.0f + 10});
    if (i % 2) {
      auto* t = rt->gameObject().AddComponent<Text>();
      t->text = "Label " + std::to_string(i);
      t->fontSize = 36;
    } else {
      auto* img = rt->gameObject().AddComponent<Image>();
      img->cornerRadius = 20;
      img->color = Color(1, 1, 1, 0.8f);
    }
  }
  return w;
}

void Run(benchmark::State& state, bool populated) {
  World w = Start(populated, static_cast<int>(state.range(0)));
  if (!w.render->ok()) {
    state.SkipWithError("no GL context (set SDL_VIDEODRIVER=offscreen)");
    return;
  }
  w.engine->Frame(1.0f / 60.0f);  // uploads and glyphs happen once, outside the timing
  for (auto _ : state) {
    w.engine->Frame(1.0f / 60.0f);
    benchmark::DoNotOptimize(w.render->ReadPixel(640, 360));  // waits for the GPU to finish the frame
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draw_calls"] = w.render->lastFrameStats().drawCalls;
  state.counters["triangles"] = w.render->lastFrameStats().triangles;
}

// A long leaderboard: 1,000 labels in a masked scroll view, laid out and batched each frame.
void BM_Ui1000Labels(benchmark::State& state) {
  World w = Start(false, 0);
  if (!w.render->ok()) {
    state.SkipWithError("no GL context (set SDL_VIDEODRIVER=offscreen)");
    return;
  }
  auto* canvas = GameObject::Create("Canvas")->AddComponent<Canvas>();
  auto* view = CreateUIObject("View", &canvas->transform())->GetComponent<RectTransform>();
  view->Stretch(100, 100, 100, 100);
  view->gameObject().AddComponent<RectMask>();
  auto* content = CreateUIObject("Content", &view->transform())->GetComponent<RectTransform>();
  content->SetAnchors({0, 1}, {1, 1});
  content->SetPivot({0.5f, 1});
  auto* list = content->gameObject().AddComponent<VerticalLayoutGroup>();
  list->fitContent = true;
  list->childControlWidth = true;
  for (int i = 0; i < 1000; ++i) {
    auto* row = CreateUIObject("Row", &content->transform())->GetComponent<RectTransform>();
    row->SetSizeDelta({100, 60});
    auto* t = row->gameObject().AddComponent<Text>();
    t->text = std::to_string(i + 1) + ".  Player " + std::to_string(i * 7919 % 10007) + "   " + std::to_string(60 + i % 40) + ".25 s";
    t->fontSize = 40;
  }
  w.engine->Frame(1.0f / 60.0f);
  for (auto _ : state) {
    w.engine->Frame(1.0f / 60.0f);
    benchmark::DoNotOptimize(w.render->ReadPixel(640, 360));
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draw_calls"] = w.render->lastFrameStats().drawCalls;
}
BENCHMARK(BM_Ui1000Labels)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_EmptyScene(benchmark::State& state) { Run(state, false); }
void BM_Meshes2000Ui200(benchmark::State& state) { Run(state, true); }
// The argument is the multisampling (4: the game's default, 0: none).
BENCHMARK(BM_EmptyScene)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Meshes2000Ui200)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
