// Scene components of the renderer: cameras, the light, mesh filters and renderers.
// They register with the renderer while enabled; without a render system (game logic
// tests) they are plain data and cost nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace kelvo {

// Layers are the GameObject's `layer` (0..31); a culling mask has bit (1 << layer) set for
// each layer a camera draws.
namespace LayerMask {
inline constexpr uint32_t Everything = 0xffffffffu;
inline constexpr uint32_t Nothing = 0u;
inline constexpr uint32_t Of(int layer) { return (layer >= 0 && layer < 32) ? (1u << layer) : 0u; }
}  // namespace LayerMask

enum class CameraClearFlags {
  Sky,         // vertical gradient: skyTop overhead, skyHorizon at eye level, skyGround below
  SolidColor,  // backgroundColor
  Depth,       // keep the colour of cameras drawn before, clear depth (overlay cameras)
  Nothing,
};

struct Ray {
  Vector3 origin;
  Vector3 direction;  // unit length
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Behaviour {
 public:
  bool orthographic = false;
  float orthographicSize = 5.0f;  // half the view height in metres (times orthographicScale)
  // The lens of an orthographic camera: metres of half view height per unit of
  // orthographicSize. A scene frames its view with it while the code that zooms keeps
  // working in its own sizes.
  float orthographicScale = 1.0f;
  float fieldOfView = 60.0f;      // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  CameraClearFlags clearFlags = CameraClearFlags::Sky;
  Color backgroundColor = Color::Hex(0x3a5a8c);
  Color skyTop = Color::Hex(0x2f7fd8);
  Color skyHorizon = Color::Hex(0xbfe3f5);
  Color skyGround = Color::Hex(0x8fb3c4);
  uint32_t cullingMask = LayerMask::Everything;
  // Cameras draw in increasing depth; equal depths keep their enabling order.
  float depth = 0.0f;
  // Normalised viewport (x, y, width, height) from the bottom left.
  float rect[4] = {0, 0, 1, 1};

  // The first enabled camera tagged "MainCamera" (else the first enabled camera), or null.
  static Camera* main();
  static const std::vector<Camera*>& allCameras();

  // Aspect of the viewport on the current screen.
  float aspect() const;
  // World -> camera view (right-handed, looking down -z as GL wants) and projection.
  glm::mat4 viewMatrix() const;
  glm::mat4 projectionMatrix() const { return projectionMatrix(aspect()); }
  glm::mat4 projectionMatrix(float aspect) const;
  // Screen pixels (origin bottom left, z = metres in front of the camera) and back.
  Vector3 WorldToScreenPoint(Vector3 world) const;
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  Ray ScreenPointToRay(Vector2 screen) const;

  void OnEnable() override;
  void OnDisable() override;
};

// The one directional light (the first enabled one counts): it shines along its
// transform's forward.
class Light : public Behaviour {
 public:
  Color color = Color::Hex(0xfff4e0);
  float intensity = 1.0f;
  static Light* main();
  void OnEnable() override;
  void OnDisable() override;
};

// Scene-wide look, read by the renderer each frame.
struct RenderSettings {
  static inline Color ambientLight = Color::Hex(0x8a9bb8);
  static inline bool fog = true;
  // Fog blends to the camera's horizon colour between these distances (metres).
  static inline float fogStartDistance = 60.0f;
  static inline float fogEndDistance = 400.0f;
};

class MeshFilter : public Component {
 public:
  std::shared_ptr<const Mesh> mesh;
};

// Base of everything the renderer draws. Subclasses say what to draw for a camera.
class Renderer : public Behaviour {
 public:
  ~Renderer() override;
  std::shared_ptr<Material> sharedMaterial;
  // This renderer's own material: copies the shared one on first call so that changes stay
  // local. Falls back to a fresh white material when none is set.
  Material& material();
  // Higher draws later among renderers of the same blend class and queue.
  int sortingOrder = 0;

  void OnEnable() override;
  void OnDisable() override;

  // What to draw: a mesh and its object->world matrix; null to skip this frame. The camera
  // position lets camera-facing renderers (particles, trails, lines) build their strips.
  virtual const Mesh* PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) = 0;
  // Camera-facing strips are seen from both sides.
  virtual bool cullBackFaces() const { return true; }
  static const std::vector<Renderer*>& allRenderers();

 private:
  bool ownsMaterial_ = false;
  int registryIndex_ = -1;  // slot in allRenderers() while enabled
  friend struct RendererRegistry;
};

class MeshRenderer : public Renderer {
 public:
  const Mesh* PrepareDraw(Vector3 cameraPosition, glm::mat4& localToWorld) override;
};

// One-call set-up of a visible object: a MeshFilter with `mesh` and a MeshRenderer with
// `material`, on a new object named `name` under `parent` (may be null).
GameObject* CreateMeshObject(std::string name, std::shared_ptr<const Mesh> mesh, std::shared_ptr<Material> material,
                             Transform* parent = nullptr);

}  // namespace kelvo
