// The car table: eight cars, each a template (kelvo::Prefab) of a drivable car with a
// separately instantiable graphics part, five colours with swatches, a name and a price.
// Indexes 5 and 7 are the prize cars the leaderboard service grants (not for sale).
//
// Every car template stands at the start pose kStartPosition / identity rotation (facing
// +z): race scenes put their start line there, on a road surface at height 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/records.h"
#include "data/vx_tables.h"
#include "engine/core/core.h"

namespace kelvo {
class DataManager;
}

namespace content {

inline constexpr int kCarCount = int(kelvo::vx::kCars.size());
inline constexpr int kPrizeCarA = kelvo::vx::kSeasonPrizeCar;
inline constexpr int kPrizeCarB = kelvo::vx::kRacePrizeCar;
// Where a fresh car stands: its origin this far above the road at the start line.
inline constexpr kelvo::Vector3 kStartPosition{0.0f, 0.5f, 0.0f};
// Key of the graphics part among a car template's sub-prefabs.
inline constexpr const char* kGraphicsPart = kelvo::kCarGraphicsPart;

// Physical set-up of one car: every value its template takes (the driving model itself is
// the same for all cars, Driver::kDrive). One record per car in cars.cpp.
struct CarTuning {
  float mass = 1500.0f;            // kg: heavier flies farther (the air down force is fixed)
  float wheelRadius = 0.30f;       // m: with the fixed torque, mass x radius sets the pull
  float trackHalfWidth = 0.82f;    // m, wheel centre from the car's centre line
  float axleFront = 1.25f;         // m ahead of the origin
  float axleRear = -1.2f;          // m (negative: behind)
  float suspensionDistance = 0.35f;
  float spring = 82000.0f;         // N/m
  float damper = 8000.0f;          // N·s/m
  float forwardStiffness = 1.6f;   // tyre grip multipliers
  float sidewaysStiffness = 3.2f;
  float angularDrag = 0.6f;
  // The body and the wheel mounts sit this far above the car's origin, which the driver
  // makes the centre of mass: a low centre keeps the car on its wheels in tight curves.
  float bodyLift = 0.25f;  // m
  float drag = 0.05f;               // rigid-body linear drag
  float wheelMass = 20.0f;          // kg per wheel
  float forceAppPointDistance = 0.1f;  // m above the wheel's rest point where tyre forces act
  float suspensionTarget = 0.5f;    // spring rest point as a fraction of the travel
};

// The look of one car: a low-poly body made of a few blocks.
struct CarShape {
  float length = 4.0f, width = 1.8f, bodyHeight = 0.55f;
  float cabinLength = 1.8f, cabinHeight = 0.5f, cabinOffset = -0.2f;  // cabin centre along z
  float noseDrop = 0.15f;       // how much lower the bonnet ends than the body top
  bool spoiler = false;
  bool roofBar = false;         // light bar on the roof
  bool openBed = false;         // pick-up bed instead of a closed back
  bool scoop = false;           // bonnet scoop
  bool bigWheels = false;       // off-road tyres
};

struct CarDesign {
  std::string name;
  int price = 0;
  CarTuning tuning;
  CarShape shape;
  std::vector<kelvo::Color> colors;  // five body colours (the garage swatches)
  kelvo::Color accent;               // stripes and trims
};

// The designs in table order: each row of kelvo::vx::kCars (name, price, colours) with its art.
const std::vector<CarDesign>& CarDesigns();

// Builds the car table: templates, materials, colour textures. Each call makes new
// templates and materials; the game builds it once and keeps it in DataManager.
std::vector<kelvo::CarData> BuildCarTable();
// Fills `data.carDatas` when it is still empty (the first start-up); a filled table stays.
void FillCarTable(kelvo::DataManager& data);

// The house ads show the real car models: installs ads::SetCarArtist (content/cars/car_portraits.cpp).
void InstallHouseAdArt();

}  // namespace content
