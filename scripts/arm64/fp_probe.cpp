// Where x86-64 and aarch64 floats part ways, below our code: prints a digest of a Bullet
// world stepped 600 times and of the C library's float functions over two million inputs.
// scripts/arm64.sh builds it for both (with -ffp-contract=off, like the project) and shows
// which lines differ, so a difference in the races can be traced to the library that makes it.
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
struct Digest {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the bits of each float
  void Add(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    h = (h ^ u) * 1099511628211ull;
  }
};
}  // namespace

int main() {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.81f, 0));
  btBoxShape groundShape(btVector3(50, 1, 50));
  btDefaultMotionState groundState;
  btRigidBody ground(0, &groundState, &groundShape);
  world.addRigidBody(&ground);
  btBoxShape box(btVector3(0.5f, 0.3f, 1.0f));
  btDefaultMotionState states[8];
  btRigidBody* bodies[8];
  for (int i = 0; i < 8; ++i) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(i * 0.3f, 2 + i * 0.9f, i * 0.1f));
    t.setRotation(btQuaternion(0.1f * i, 0.2f, 0.05f * i));
    states[i].setWorldTransform(t);
    btVector3 inertia;
    box.calculateLocalInertia(1.5f, inertia);
    bodies[i] = new btRigidBody(1.5f, &states[i], &box, inertia);
    bodies[i]->setLinearVelocity(btVector3(3, 0, 1));
    world.addRigidBody(bodies[i]);
  }
  Digest physics;
  for (int step = 0; step < 600; ++step) {
    world.stepSimulation(0.02f, 0, 0.02f);
    for (btRigidBody* b : bodies)
      for (int k = 0; k < 3; ++k) physics.Add(b->getWorldTransform().getOrigin()[k]);
  }
  std::printf("Bullet world, 600 steps       %016llx\n", static_cast<unsigned long long>(physics.h));
  for (btRigidBody* b : bodies) {
    world.removeRigidBody(b);
    delete b;
  }
  world.removeRigidBody(&ground);

  struct Fn {
    const char* name;
    float (*f)(float, float);
  };
  const Fn fns[] = {
      {"sinf", [](float x, float) { return std::sin(x); }},
      {"cosf", [](float x, float) { return std::cos(x); }},
      {"tanf", [](float x, float) { return std::tan(x * 0.001f); }},
      {"asinf", [](float x, float) { return std::asin(std::fmax(-1.0f, std::fmin(1.0f, x * 0.001f))); }},
      {"acosf", [](float x, float) { return std::acos(std::fmax(-1.0f, std::fmin(1.0f, x * 0.001f))); }},
      {"atanf", [](float x, float) { return std::atan(x); }},
      {"atan2f", [](float x, float y) { return std::atan2(x, y); }},
      {"atan2 in double", [](float x, float y) { return float(std::atan2(double(x), double(y))); }},
      {"powf", [](float x, float) { return std::pow(std::fabs(x) + 0.1f, 1.37f); }},
      {"expf", [](float x, float) { return std::exp(x * 0.01f); }},
      {"sqrtf", [](float x, float) { return std::sqrt(std::fabs(x)); }},
  };
  for (const Fn& fn : fns) {
    Digest d;
    for (int i = 0; i < 2000000; ++i) {
      volatile float x = (i - 1000000) * 0.000731f, y = 0.7f + (i % 1000) * 0.001f;
      d.Add(fn.f(x, y));
    }
    std::printf("%-29s %016llx\n", fn.name, static_cast<unsigned long long>(d.h));
  }
  return 0;
}
