// Effects drawn as camera-facing geometry rebuilt each frame: particles, trails and lines.
// Without a material they draw unlit and alpha-blended (particles as soft dots).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/render/components.h"

namespace kelvo {

// CPU particles: emitted over time and in bursts from a cone or sphere around the object,
// simulated on scaled time, drawn as soft quads facing the camera.
class ParticleSystem : public Renderer {
 public:
  struct Burst {
    float time = 0.0f;  // seconds into each cycle
    int count = 10;
  };
  enum class Shape { Cone, Sphere };
  enum class SimulationSpace { World, Local };

  float duration = 1.0f;  // seconds per cycle
  bool looping = true;
  bool playOnAwake = true;
  float startLifetime = 1.0f;
  float startLifetimeRandom = 0.0f;  // +- seconds
  float startSpeed = 2.0f;
  float startSpeedRandom = 0.0f;
  Vector3 startSize3D{0.3f, 0.3f, 0.3f};  // per axis (x width, y height of the quad)
  float startSizeRandom = 0.0f;  // fraction, +-
  Color startColor = Color::white();
  Color endColor = Color(1, 1, 1, 0);  // at the end of each particle's life
  float endSizeMultiplier = 1.0f;
  float gravityModifier = 0.0f;  // times 9.81 m/s^2 downwards
  float rateOverTime = 10.0f;    // particles per second while playing
  std::vector<Burst> bursts;
  int maxParticles = 1000;
  Shape shape = Shape::Cone;
  float shapeAngle = 25.0f;   // cone half-angle, degrees, around the object's forward
  float shapeRadius = 0.1f;
  SimulationSpace simulationSpace = SimulationSpace::World;
  uint32_t randomSeed = 1;

  // Play, Stop and Clear act on this system and, with `withChildren`, on every particle
  // system below it.
  void Play(bool withChildren = true);
  // Stops emitting; live particles fade out on their own.
  void Stop(bool withChildren = true);
  // Removes every live particle.
  void Clear(bool withChildren = true);
  void Emit(int count);
  bool isPlaying() const { return playing_; }
  // True while playing or while particles are still alive.
  bool IsAlive() const { return playing_ || !particles_.empty(); }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  // Moves the simulation forward by `dt` seconds (Update does this with Time::deltaTime()).
  void Simulate(float dt);

  void Start() override;
  void Update() override;
  const Mesh* PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) override;
  bool cullBackFaces() const override { return false; }

 private:
  struct Particle {
    Vector3 position, velocity;
    float age, lifetime, size;
  };
  void Spawn();
  std::vector<Particle> particles_;
  std::mt19937 rng_{1};
  bool playing_ = false;
  bool started_ = false;
  float cycleTime_ = 0.0f;
  float emitDebt_ = 0.0f;
  Mesh mesh_;
};

// A ribbon left behind the moving object: points older than `time` fade away.
class TrailRenderer : public Renderer {
 public:
  float time = 1.0f;  // seconds a point lives
  float startWidth = 0.5f, endWidth = 0.0f;
  Color startColor = Color::white();
  Color endColor = Color(1, 1, 1, 0);
  float minVertexDistance = 0.1f;  // metres between recorded points
  bool emitting = true;
  // Forgets every recorded point (after a teleport, so no streak joins old and new places).
  void Clear();
  int positionCount() const { return static_cast<int>(points_.size()); }

  void LateUpdate() override;
  const Mesh* PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) override;
  bool cullBackFaces() const override { return false; }

 private:
  struct Point {
    Vector3 position;
    float age;
  };
  std::vector<Point> points_;
  Mesh mesh_;
};

// A polyline of given points with a width, facing the camera or lying flat.
class LineRenderer : public Renderer {
 public:
  enum class Alignment { View, Flat };
  float startWidth = 0.2f, endWidth = 0.2f;
  Color startColor = Color::white(), endColor = Color::white();
  bool useWorldSpace = true;  // false: positions are in the object's space
  bool loop = false;
  Alignment alignment = Alignment::View;  // Flat: lies in the plane whose normal is +y

  int positionCount() const { return static_cast<int>(positions_.size()); }
  // Grows with copies of the last point, or shrinks.
  void SetPositionCount(int count);
  void SetPosition(int index, Vector3 position);
  Vector3 GetPosition(int index) const;
  void SetPositions(const std::vector<Vector3>& positions);
  const std::vector<Vector3>& positions() const { return positions_; }

  const Mesh* PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) override;
  bool cullBackFaces() const override { return false; }

 private:
  std::vector<Vector3> positions_;
  Mesh mesh_;
};

namespace detail {
// Builds a strip of quads along `points` (world space) facing `viewer` (or flat) with
// per-point widths and colours.
void BuildStrip(Mesh& mesh, const std::vector<Vector3>& points, const std::vector<float>& widths,
                const std::vector<Color>& colors, Vector3 viewer, bool flat);
}  // namespace detail

}  // namespace kelvo
