// The house ads' pictures of the real car models (ads::SetCarArtist): a car's graphics part
// alone on a stage far below the scene, seen three-quarter from the front by a camera of its
// own (never enabled, so it never joins the screen's cameras) and drawn once into a texture.
#include "ads/house_ads.h"
#include "content/cars/cars.h"
#include "data/data_manager.h"
#include "data/vx_tables.h"
#include "engine/core/core.h"
#include "engine/render/render.h"

using namespace kelvo;

namespace content {
namespace {

constexpr float kStageDepth = -500.0f;  // m: below anything a scene holds (the garage's stage is at -100)

std::shared_ptr<Texture2D> Portrait(const std::string& carName, Color backdrop, int width, int height) {
  RenderSystem* render = RenderSystem::instance();
  DataManager* data = DataManager::instance.get();
  if (!render || !render->ok() || !data) return nullptr;
  int index = -1;
  for (size_t i = 0; i < vx::kCars.size(); ++i)
    if (vx::kCars[i].name == carName) index = int(i);
  if (index < 0 || index >= data->carCount() || !data->carDatas[size_t(index)].driver) return nullptr;
  const Prefab* look = data->carDatas[size_t(index)].driver->subPrefab(kGraphicsPart);
  if (!look) return nullptr;

  GameObject* stage = GameObject::Create("AdPortraitStage");
  stage->transform().SetPosition({0, kStageDepth, 0});
  GameObject* car = Instantiate(*look, &stage->transform());
  car->transform().SetLocalPosition({0, 0, 0});
  car->transform().SetLocalRotation(Quaternion::Euler(0, 145, 0));  // its nose to the camera's left
  GameObject* eye = GameObject::Create("AdPortraitCamera", &stage->transform());
  eye->transform().SetLocalPosition({0, 1.7f, -6.1f});
  eye->transform().LookAt(stage->transform().TransformPoint({0, 0.05f, 0}));
  auto* camera = eye->AddComponent<Camera>();
  camera->SetEnabled(false);
  camera->fieldOfView = 30;
  camera->nearClipPlane = 0.5f;
  camera->farClipPlane = 30;
  camera->clearFlags = CameraClearFlags::SolidColor;
  camera->backgroundColor = backdrop;  // the poster's: the model's edges blend into it
  std::shared_ptr<Texture2D> picture = render->RenderPortrait(*camera, width, height);
  stage->SetActive(false);
  Destroy(stage);
  return picture;
}

}  // namespace

void InstallHouseAdArt() { ads::SetCarArtist(Portrait); }

}  // namespace content
