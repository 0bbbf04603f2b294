// Level looks: the colours, sky, light and scenery of a race scene. Three looks follow the
// three moods of the race music: green hills by day, a dry canyon at dusk and a snowy range
// at nightfall. A track file names its look (`look`, track/track_layout.h; hills by default).
// The road keeps one dark surface with white paint in every look, so it reads the same.
#pragma once

#include <memory>
#include <string>

#include "engine/core/core.h"
#include "track/track_layout.h"

namespace kelvo {
class Mesh;
class Material;
}  // namespace kelvo

namespace content {

struct TrackTheme {
  enum class Look { Hills, Canyon, Snow };
  Look look = Look::Hills;
  const char* name = "hills";

  // Surfaces.
  kelvo::Color road, roadEdge, paint, verge, bank, valley;
  // Sky wall rows from the horizon up, and the two ridges in front of it (far, near).
  kelvo::Color skyHorizon, skyMid, skyTop;
  kelvo::Color farRidge, nearRidge;
  float farRidgeHeight = 3.0f, farRidgeAmplitude = 3.0f;   // m on the wall
  float nearRidgeHeight = 1.0f, nearRidgeAmplitude = 1.5f;
  bool flatTopRidges = false;  // mesas instead of rolling hills
  kelvo::Color ridgeCap = kelvo::Color::clear();  // snow on the far ridge's peaks (clear: none)
  // Light.
  kelvo::Color sunColor;
  float sunIntensity = 1.0f;
  kelvo::Color ambient;
  float fogStart = 60.0f, fogEnd = 400.0f;
  // Scenery colours: plants (crown / cactus), their stems, rocks, and snow on them.
  kelvo::Color plant, stem, rock, rockTop;
};

// The look a track names; by name, the look its file names (hills when it cannot be read).
const TrackTheme& ThemeForLook(const std::string& look);  // hills for a name it does not know
const TrackTheme& ThemeForTrack(const track::TrackSpec& spec);
const TrackTheme& ThemeForTrack(const std::string& trackName);
const TrackTheme& ThemeFor(TrackTheme::Look look);

// Scenery of a look, made from meshes and materials shared by one scene. Every piece stands
// on its base at `at`, stays within kSceneryHeight x scale.y metres of height (the builder
// keeps it clear of road above) and carries no collider.
inline constexpr float kSceneryHeight = 4.6f;
class SceneryKit {
 public:
  explicit SceneryKit(const TrackTheme& theme);
  // A pine (hills), a cactus (canyon), a snowy fir (snow).
  kelvo::GameObject* Plant(kelvo::Vector3 at, kelvo::Vector3 scale, kelvo::Transform* parent, float turnDeg) const;
  // A boulder (hills), a red rock spire (canyon), a snow-capped rock (snow).
  kelvo::GameObject* Rock(kelvo::Vector3 at, float scale, kelvo::Transform* parent, float turnDeg) const;

 private:
  const TrackTheme& theme_;
  std::shared_ptr<kelvo::Mesh> stemMesh_, crownMesh_, armMesh_, capMesh_, rockMesh_, spireMesh_;
  std::shared_ptr<kelvo::Material> stem_, plant_, cap_, rock_, rockTop_;
};

}  // namespace content
