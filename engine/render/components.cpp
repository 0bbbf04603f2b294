#include "engine/core/engine_state.h"
#include "engine/render/components.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/gameobject.h"
#include "engine/core/input.h"
#include "engine/core/transform.h"

namespace kelvo {
namespace {
// The live components of each kind, per engine.
template <class T>
struct LiveList {
  std::vector<T*> list;
};
std::vector<Camera*>& Cameras() { return EngineState<LiveList<Camera>>().list; }
std::vector<Light*>& Lights() { return EngineState<LiveList<Light>>().list; }
std::vector<Renderer*>& Renderers() { return EngineState<LiveList<Renderer>>().list; }
template <class T>
void Remove(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}
}  // namespace

// [SECTION] Camera

Camera* Camera::main() {
  for (Camera* c : Cameras())
    if (c->gameObject().CompareTag("MainCamera")) return c;
  return Cameras().empty() ? nullptr : Cameras().front();
}
const std::vector<Camera*>& Camera::allCameras() { return Cameras(); }
void Camera::OnEnable() { AddOnce(Cameras(), this); }
void Camera::OnDisable() { Remove(Cameras(), this); }

float Camera::aspect() const {
  // On a 1920x1080 screen a rect of half width and full height gives 960 / 1080, about 0.89.
  float w = static_cast<float>(std::max(Input::screenWidth(), 1)) * rect[2];
  float h = static_cast<float>(std::max(Input::screenHeight(), 1)) * rect[3];
  return h > 0 ? w / h : 1.0f;
}

glm::mat4 Camera::viewMatrix() const {
  const Transform& t = transform();
  // Only position and rotation go in, so the object's own scale does not stretch the view.
  glm::mat4 world = glm::translate(glm::mat4(1.0f), t.position().glm()) * glm::mat4_cast(t.rotation().glm());
  // Left-handed world to GL's right-handed eye space: the one place z flips.
  return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(world);
}

glm::mat4 Camera::projectionMatrix(float a) const {
  if (orthographic) {
    // A size of 5 with a scale of 2 shows 10 metres above and below the centre; at aspect 1.5 that
    // is 15 to each side.
    const float h = orthographicSize * orthographicScale;
    return glm::ortho(-h * a, h * a, -h, h, nearClipPlane, farClipPlane);
  }
  return glm::perspective(glm::radians(fieldOfView), a, nearClipPlane, farClipPlane);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  glm::vec4 clip = projectionMatrix() * viewMatrix() * glm::vec4(world.glm(), 1.0f);
  // In perspective, a point level with the camera has w = 0, which would divide by zero. Points
  // behind keep their negative w and come out mirrored, so callers should check that the returned
  // z is positive.
  float w = std::fabs(clip.w) > 1e-6f ? clip.w : 1e-6f;
  float sw = static_cast<float>(Input::screenWidth()), sh = static_cast<float>(Input::screenHeight());
  // For a viewport on the right half of a 1920 screen, a centred point gives 0.5 * 1920 * 0.5 +
  // 960 = 1440.
  float x = (clip.x / w * 0.5f + 0.5f) * sw * rect[2] + rect[0] * sw;
  float y = (clip.y / w * 0.5f + 0.5f) * sh * rect[3] + rect[1] * sh;
  return {x, y, Vector3::Dot(world - transform().position(), transform().forward())};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  Ray r = ScreenPointToRay({screen.x, screen.y});
  // The ray's direction has a forward component; walk until `z` metres in front.
  float f = Vector3::Dot(r.direction, transform().forward());
  float base = Vector3::Dot(r.origin - transform().position(), transform().forward());
  // The ray starts on the near plane, so that depth is subtracted first, and dividing by f turns
  // depth into length along a slanted ray: z = 10, base = 0.3 and f = 0.8 walk 12.125 metres.
  return r.GetPoint(f > 1e-6f ? (screen.z - base) / f : 0.0f);
}

Ray Camera::ScreenPointToRay(Vector2 screen) const {
  float sw = static_cast<float>(std::max(Input::screenWidth(), 1)), sh = static_cast<float>(std::max(Input::screenHeight(), 1));
  float nx = ((screen.x - rect[0] * sw) / (sw * rect[2])) * 2.0f - 1.0f;
  float ny = ((screen.y - rect[1] * sh) / (sh * rect[3])) * 2.0f - 1.0f;
  glm::mat4 inv = glm::inverse(projectionMatrix() * viewMatrix());
  // Unprojecting the same pixel on the near and far planes serves both lens types: perspective
  // rays fan out, orthographic ones run parallel.
  glm::vec4 p0 = inv * glm::vec4(nx, ny, -1, 1), p1 = inv * glm::vec4(nx, ny, 1, 1);
  Vector3 a(glm::vec3(p0) / p0.w), b(glm::vec3(p1) / p1.w);
  return {a, (b - a).normalized()};
}

// [SECTION] Light

Light* Light::main() { return Lights().empty() ? nullptr : Lights().front(); }
void Light::OnEnable() { AddOnce(Lights(), this); }
void Light::OnDisable() { Remove(Lights(), this); }

// [SECTION] Renderers

// Renderers come and go by the thousand with a level: add and remove in constant time
// (swap with the last), so tearing down a big scene stays linear.
struct RendererRegistry {
  static void Add(Renderer* r) {
    if (r->registryIndex_ >= 0) return;
    r->registryIndex_ = static_cast<int>(Renderers().size());
    Renderers().push_back(r);
  }
  static void Remove(Renderer* r) {
    if (r->registryIndex_ < 0) return;
    auto& list = Renderers();
    Renderer* last = list.back();
    // Removing B from [A, B, C, D] moves D into slot 1 and leaves [A, D, C], so list order is not
    // enabling order.
    list[static_cast<size_t>(r->registryIndex_)] = last;
    last->registryIndex_ = r->registryIndex_;
    list.pop_back();
    // This must come last: when r is itself the final entry, the line that updates `last` has just
    // written r's old index back.
    r->registryIndex_ = -1;
  }
};

// Covers a renderer destroyed while still enabled; after OnDisable the index is -1 and this does
// nothing.
Renderer::~Renderer() { RendererRegistry::Remove(this); }
void Renderer::OnEnable() { RendererRegistry::Add(this); }
void Renderer::OnDisable() { RendererRegistry::Remove(this); }
const std::vector<Renderer*>& Renderer::allRenderers() { return Renderers(); }

Material& Renderer::material() {
  if (!ownsMaterial_) {
    // Only this renderer's pointer is replaced, so others sharing the old material are unaffected.
    sharedMaterial = sharedMaterial ? std::make_shared<Material>(*sharedMaterial) : std::make_shared<Material>("Default");
    ownsMaterial_ = true;
  }
  return *sharedMaterial;
}

const Mesh* MeshRenderer::PrepareDraw(Vector3, glm::mat4& localToWorld) {
  auto* filter = GetComponent<MeshFilter>();
  // A missing filter or mesh skips the draw and leaves localToWorld untouched. The returned
  // pointer is borrowed from the filter's shared_ptr.
  if (!filter || !filter->mesh) return nullptr;
  localToWorld = transform().localToWorldMatrix();
  return filter->mesh.get();
}

GameObject* CreateMeshObject(std::string name, std::shared_ptr<const Mesh> mesh, std::shared_ptr<Material> material,
                             Transform* parent) {
  GameObject* go = parent ? GameObject::Create(std::move(name), parent) : GameObject::Create(std::move(name));
  go->AddComponent<MeshFilter>()->mesh = std::move(mesh);
  go->AddComponent<MeshRenderer>()->sharedMaterial = std::move(material);
  return go;
}

}  // namespace kelvo
