// [content][cars] the eight car templates: parts, colours, and that every one of them drives.
#include <gtest/gtest.h>

#include <set>

#include "engine/render/render.h"
#include "data/vx_tables.h"
#include "tests/vehicle/vehicle_fixture.h"
#include "vehicle/wheels.h"

using namespace kelvo;

namespace {

class CarTableTest : public vehicle_testing::RaceWorldTest {};

TEST_F(CarTableTest, EightCarsWithFiveColoursNamesAndPrices) {
  ASSERT_EQ(data->carDatas.size(), 8u);
  std::set<std::string> names;
  for (const CarData& row : data->carDatas) {
    SCOPED_TRACE(row.carname);
    names.insert(row.carname);
    EXPECT_FALSE(row.carname.empty());
    ASSERT_EQ(row.textures.size(), size_t(kColorsPerCar));
    ASSERT_EQ(row.mainColor.size(), row.textures.size());
    ASSERT_TRUE(row.carMat);
    ASSERT_TRUE(row.driver);
    std::set<std::tuple<float, float, float>> swatches;
    for (const Color& c : row.mainColor) swatches.insert({c.r, c.g, c.b});
    EXPECT_EQ(swatches.size(), row.mainColor.size()) << "five different colours";
    for (const auto& t : row.textures) ASSERT_TRUE(t);
  }
  EXPECT_EQ(names.size(), 8u);
  // Every car has a price, the starter car too (owned from the start): it prices its colours
  // and what a spin pays when it draws the car again.
  for (size_t i = 0; i < 8; ++i) EXPECT_GT(data->carDatas[i].price, 0);
  EXPECT_EQ(data->vxc1, content::kPrizeCarB);
  EXPECT_EQ(data->vxc2, content::kPrizeCarA);
}

// The shared table (the service's too) names every car, its price and how many colours it
// comes in; the templates follow it row by row.
TEST_F(CarTableTest, TheCarsFollowTheSharedTable) {
  ASSERT_EQ(data->carDatas.size(), vx::kCars.size());
  for (size_t i = 0; i < vx::kCars.size(); ++i) {
    const CarData& row = data->carDatas[i];
    EXPECT_EQ(row.carname, vx::kCars[i].name);
    EXPECT_EQ(row.price, vx::kCars[i].price) << row.carname;
    EXPECT_EQ(int(row.textures.size()), vx::kCars[i].colors) << row.carname;
  }
  EXPECT_EQ(data->vxc1, vx::kRacePrizeCar);
  EXPECT_EQ(data->vxc2, vx::kSeasonPrizeCar);
}

class EveryCarTest : public vehicle_testing::RaceWorldTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryCarTest, TemplateHoldsEveryPartTheRaceNeeds) {
  const CarData& row = data->carDatas[size_t(GetParam())];
  GameObject* car = Instantiate(*row.driver);
  EXPECT_EQ(car->tag, "Player");
  EXPECT_EQ(car->transform().position(), content::kStartPosition);
  auto* d = car->GetComponent<Driver>();
  ASSERT_TRUE(d);
  EXPECT_TRUE(car->GetComponent<Rigidbody>());
  for (const auto& w : d->wheelColliders) ASSERT_TRUE(w);
  // 0-1 front, 2-3 rear; left before right.
  EXPECT_GT(d->wheelColliders[0]->transform().localPosition().z, 0.0f);
  EXPECT_GT(d->wheelColliders[1]->transform().localPosition().z, 0.0f);
  EXPECT_LT(d->wheelColliders[2]->transform().localPosition().z, 0.0f);
  EXPECT_LT(d->wheelColliders[3]->transform().localPosition().z, 0.0f);
  EXPECT_TRUE(d->boostParticles && d->smokeParticles && d->explosionParticles && d->damageParticles);
  ASSERT_TRUE(d->skids);
  GameObject* skids = Instantiate(*d->skids);
  EXPECT_EQ(skids->GetComponentsInChildren<TrailRenderer>(true).size(), 2u);
  ASSERT_TRUE(d->stcamera);
  EXPECT_FALSE(d->stcamera->activeSelf());
  EXPECT_TRUE(d->stcamera->GetComponent<Camera>());
  EXPECT_TRUE(d->stcamera->GetComponent<cameraFolllow3rd>());
  // Every collider of the car is on the layer that the shadow's rays pass through.
  for (Collider* c : car->GetComponentsInChildren<Collider>(true)) EXPECT_EQ(c->gameObject().layer, 8);

  // The graphics part stands on its own (garage, ghost): wheels and body, no physics.
  ASSERT_TRUE(d->graphics);
  EXPECT_EQ(row.driver->subPrefab(content::kGraphicsPart), d->graphics.get());
  GameObject* look = Instantiate(*d->graphics);
  EXPECT_FALSE(look->GetComponentInChildren<Rigidbody>(true));
  EXPECT_FALSE(look->GetComponentInChildren<Collider>(true));
  EXPECT_GE(look->GetComponentsInChildren<MeshRenderer>(true).size(), 9u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(look->transform().Find("wheel" + std::to_string(i)));
  auto* body = look->transform().Find("body")->gameObject().GetComponent<MeshRenderer>();
  EXPECT_EQ(body->sharedMaterial, row.carMat) << "the garage recolours the same material";
}

TEST_P(EveryCarTest, DrivesFastAndStaysUprightWithWheelsThatTurnAndSteer) {
  Surface("track");
  SpawnCar(GetParam());
  Steps(30);
  EXPECT_FALSE(driver->airTime);
  EXPECT_GT(driver->transform().up().y, 0.99f);
  Hold(true);
  Steps(250);  // 5 s
  EXPECT_GT(driver->currentSpeed, 100.0f);
  EXPECT_LT(driver->currentSpeed, 155.0f);
  EXPECT_GT(driver->transform().up().y, 0.98f);
  EXPECT_LT(std::fabs(carPosition().x), 1.0f);
  // Visual wheels follow the physics wheels.
  auto* poser = driver->GetComponent<WheelPoser>();
  ASSERT_TRUE(poser);
  Vector3 p;
  Quaternion q;
  driver->wheelColliders[0]->GetWorldPose(p, q);
  EXPECT_NEAR(Vector3::Distance(poser->visuals[0]->position(), p), 0.0f, 1e-3f);

  // A node off to the side: the front wheels steer and the car turns towards it.
  path->nodes[size_t(driver->currentNode)]->transform().SetPosition(carPosition() + Vector3(15, 0, 20));
  Steps(2);
  EXPECT_GT(driver->wheelColliders[0]->steerAngle, 5.0f);
  // The wheel spins about its right axis, so that axis shows the steer alone.
  Vector3 wheelRight = poser->visuals[0]->rotation() * Vector3::right();
  EXPECT_GT(Vector3::SignedAngle(driver->transform().right(), wheelRight, Vector3::up()), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Cars, EveryCarTest, ::testing::Range(0, 8));

}  // namespace
