// [Physics][ShapeCache] a mesh's collision tree and edge map come back from the memory cache and
// from the cache directory exactly as Bullet builds them, and never for another mesh or scale.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/physics/shape_cache.h"
#include "tests/engine/physics/physics_fixture.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

namespace fs = std::filesystem;

float Bumps(float x, float z) { return 0.6f * std::sin(0.7f * x) * std::cos(0.5f * z) + 0.02f * x; }

// What the world answers about a mesh: ray hits over a grid and slanted ones (the tree), and a
// ball rolled across its edges (contacts smoothed by the edge map), as raw bits.
std::vector<uint32_t> Probe(const std::function<void(int)>& steps) {
  std::vector<uint32_t> bits;
  auto put = [&](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    bits.push_back(u);
  };
  for (int i = -12; i <= 12; ++i)
    for (int j = -12; j <= 12; ++j) {
      RaycastHit hit;
      Vector3 dir = (i + j) % 3 == 0 ? Vector3(0.3f, -1, 0.2f) : Vector3(0, -1, 0);
      if (Physics::Raycast({i * 0.77f, 10, j * 0.61f}, dir.normalized(), hit, 50)) {
        put(hit.point.x), put(hit.point.y), put(hit.point.z), put(hit.normal.x), put(hit.normal.y), put(hit.normal.z);
      } else {
        bits.push_back(0xFFFFFFFFu);
      }
    }
  GameObject* ball = GameObject::Create("ball");
  ball->transform().SetPosition({-8, 2, -3});
  ball->AddComponent<SphereCollider>(0.4f);
  auto* rb = ball->AddComponent<Rigidbody>();
  rb->SetMass(2);
  rb->SetVelocity({6, 0, 2});
  for (int k = 0; k < 120; ++k) {
    steps(1);
    Vector3 p = ball->transform().position();
    put(p.x), put(p.y), put(p.z);
  }
  return bits;
}

class ShapeCacheTest : public PhysicsTest {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Warning);
    dir = fs::temp_directory_path() / ("kelvo-shape-cache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    detail::ClearShapeMemoryCache();
  }
  void TearDown() override {
    PhysicsTest::TearDown();
    fs::remove_all(dir);
  }
  // A fresh engine with the cache directory, the grid mesh built from `heights` at `scale`,
  // probed; the counters' change comes back in `delta`.
  std::vector<uint32_t> Run(const std::function<float(float, float)>& heights, detail::ShapeCacheStats& delta,
                            Vector3 scale = {1, 1, 1}) {
    engine.reset();
    EngineConfig config;
    config.cacheDir = dir.string();
    engine = std::make_unique<Engine>(config);
    physics = static_cast<PhysicsSystem*>(&engine->AddSystem(std::make_unique<PhysicsSystem>()));
    const detail::ShapeCacheStats before = detail::ShapeCacheCounters();
    GameObject* ground = GridMesh("ground", 24, 0.8f, heights);
    ground->transform().SetLocalScale(scale);
    Steps(1);
    auto bits = Probe([this](int n) { Steps(n); });
    const detail::ShapeCacheStats& after = detail::ShapeCacheCounters();
    delta = {after.built - before.built, after.fromMemory - before.fromMemory, after.fromDisk - before.fromDisk};
    return bits;
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    if (fs::exists(dir / "shapes"))
      for (const auto& e : fs::directory_iterator(dir / "shapes")) files.push_back(e.path());
    return files;
  }
  fs::path dir;
};

TEST_F(ShapeCacheTest, MemoryAndDiskGiveWhatAFreshBuildGivesBitForBit) {
  detail::ShapeCacheStats d;
  const auto fresh = Run(Bumps, d);
  EXPECT_EQ(d.built, 1);
  ASSERT_EQ(Files().size(), 1u) << "the built tree is written to the cache directory";

  const auto memory = Run(Bumps, d);
  EXPECT_EQ(d.fromMemory, 1);
  EXPECT_EQ(d.built, 0);
  EXPECT_EQ(memory, fresh);

  detail::ClearShapeMemoryCache();  // as a new process would
  const auto disk = Run(Bumps, d);
  EXPECT_EQ(d.fromDisk, 1);
  EXPECT_EQ(d.built, 0);
  EXPECT_EQ(disk, fresh);
}

TEST_F(ShapeCacheTest, AnotherMeshOrScaleIsNeverServedAStaleTree) {
  detail::ShapeCacheStats d;
  const auto original = Run(Bumps, d);
  ASSERT_EQ(d.built, 1);
  struct Case {
    const char* what;
    std::function<float(float, float)> heights;
    Vector3 scale;
  };
  const Case cases[] = {
      {"one vertex raised 0.5 m", [](float x, float z) { return Bumps(x, z) + (x == 0 && z == 0 ? 0.5f : 0.0f); }, {1, 1, 1}},
      {"the same triangles scaled", Bumps, {1, 1.5f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool fromDisk : {false, true}) {
      if (fromDisk) detail::ClearShapeMemoryCache();
      const auto changed = Run(c.heights, d, c.scale);
      EXPECT_EQ(d.built, fromDisk ? 0 : 1) << "a changed mesh is built once, then cached under its own key";
      EXPECT_EQ(d.fromMemory + d.fromDisk, fromDisk ? 1 : 0);
      EXPECT_NE(changed, original);
    }
  }
}

TEST_F(ShapeCacheTest, ADamagedOrForeignCacheFileIsRebuiltNotTrusted) {
  detail::ShapeCacheStats d;
  const auto fresh = Run(Bumps, d);
  ASSERT_EQ(Files().size(), 1u);
  const fs::path file = Files()[0];
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  struct Damage {
    const char* what;
    std::function<void(std::vector<char>&)> apply;
  };
  const Damage damages[] = {
      {"cut in half", [](std::vector<char>& b) { b.resize(b.size() / 2); }},
      {"empty", [](std::vector<char>& b) { b.clear(); }},
      {"another magic", [](std::vector<char>& b) { b[0] = 'X'; }},
      {"a stored vertex changed", [](std::vector<char>& b) { b[60] ^= 0x40; }},
      {"the tree's bytes changed in size", [](std::vector<char>& b) { b[44] ^= 0x01; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    auto changed = bytes;
    damage.apply(changed);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(changed.data(), std::streamsize(changed.size()));
    detail::ClearShapeMemoryCache();
    const auto rebuilt = Run(Bumps, d);
    EXPECT_EQ(d.built, 1);
    EXPECT_EQ(rebuilt, fresh);
  }
}

TEST_F(ShapeCacheTest, AnUnwritableCacheDirectoryOnlyCostsARebuild) {
  std::ofstream(dir.string() + ".file") << "not a directory";
  const fs::path wanted = dir;
  dir = dir.string() + ".file";  // the cache's "shapes" folder cannot be made under a file
  detail::ShapeCacheStats d;
  const auto first = Run(Bumps, d);
  EXPECT_EQ(d.built, 1);
  detail::ClearShapeMemoryCache();
  const auto second = Run(Bumps, d);
  EXPECT_EQ(d.built, 1);
  EXPECT_EQ(second, first);
  fs::remove(dir);
  dir = wanted;
}

}  // namespace
