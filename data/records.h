// The game's records: plain values shared by every subsystem and by the leaderboard
// service. Field order is declaration order and binds the serialized layouts
// (data/streams.h), so never reorder fields.
//
// Strings are UTF-8. Records are copied and replaced freely; whoever holds one owns it.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace kelvo {

class Prefab;
class Material;
class Texture2D;

// A DateTime as the platform stores it: 100-ns ticks since 0001-01-01 00:00 and a kind.
struct DateTime {
  enum class Kind : uint8_t { Unspecified = 0, Utc = 1, Local = 2 };
  int64_t ticks = 0;  // 0 .. 3155378975999999999 (9999-12-31 23:59:59.9999999)
  Kind kind = Kind::Local;

  static constexpr int64_t kMaxTicks = 3155378975999999999LL;
  static constexpr int64_t kTicksPerSecond = 10'000'000LL;
  // Ticks at 1970-01-01 00:00.
  static constexpr int64_t kUnixEpochTicks = 621355968000000000LL;

  // The device's local wall-clock time, kind Local.
  static DateTime Now();
  // The 64-bit form used in streams: 62 bits of ticks, the kind in the top two bits.
  uint64_t ToBinaryRaw() const;
  // Kind 3 (local time inside an ambiguous daylight-saving hour) reads as Local.
  // Returns false when the ticks lie past the platform's maximum.
  static bool FromBinaryRaw(uint64_t raw, DateTime& out);
  // "YYYY-MM-DDTHH:MM:SS.fffffff" (wall-clock of the ticks, no zone).
  std::string ToIsoString() const;
  static bool FromIsoString(const std::string& text, Kind kind, DateTime& out);
  constexpr bool operator==(const DateTime&) const = default;
};

// One single-player level.
struct LevelData {
  int32_t levelIndex = 0;
  std::string levelName;
  std::string levelScene;
  float time = 0;    // seconds
  float damage = 0;  // percent of the car's health
  float unlock = 0;  // total stars
  int32_t coins = 0;
  std::string look = "hills";  // its file's look: the scenery and the race music

  LevelData() = default;
  LevelData(int32_t levelIndex_, std::string levelName_, std::string levelScene_, float time_, float damage_,
            float unlock_, int32_t coins_)
      : levelIndex(levelIndex_), levelName(std::move(levelName_)), levelScene(std::move(levelScene_)),
        time(time_), damage(damage_), unlock(unlock_), coins(coins_) {}
  bool operator==(const LevelData&) const = default;
};

// One car of the garage; the whole table is scene data (the constructor sets nothing).
struct CarData {
  std::string carname;
  std::shared_ptr<const Prefab> driver;  // the drivable car template
  std::shared_ptr<Material> carMat;      // body material; its main texture follows the colour
  std::vector<std::shared_ptr<Texture2D>> textures;  // one per colour, at most kColorsPerCar
  std::vector<Color> mainColor;                    // display colour per texture
  int32_t currentTexture = 0;
  int32_t price = 0;
};

inline constexpr int kColorsPerCar = 5;
// Key of a car template's graphics part among its sub-prefabs: the model the race car, the
// garage and the ghost show.
inline constexpr const char* kCarGraphicsPart = "graphics";

// Persistent progress and settings ("sav.dat").
struct PlayerData {
  std::vector<int32_t> stars;  // per level, 0..3
  std::vector<float> times;    // per level, best time in seconds; 0 = none yet
  int32_t selectedCar = 0;
  int32_t selectedColor = 0;
  int32_t language = 0;
  bool music = true;
  bool sfx = true;
  bool autosign = false;
  bool tutorial = true;
  int32_t secret = 0;
  DateTime lastAdTime;

  // A record as stored by a stream: arrays empty, lastAdTime zero.
  PlayerData() = default;
  // A new player's record: both arrays sized to `levels`, lastAdTime now.
  explicit PlayerData(int levels);

  // Resizes stars and times to `levels`, keeping the leading elements; new ones are 0.
  void fix(int levels);
  bool operator==(const PlayerData&) const = default;
};

// Value of PlayerData::secret once the hidden camera mode is unlocked.
inline constexpr int32_t kSecretUnlockMarker = 0x4B564C52;  // "KVLR"

// A rectangular cars x kColorsPerCar grid of booleans, row-major (car-major).
struct ColorGrid {
  int32_t cars = 0;
  int32_t colors = kColorsPerCar;
  std::vector<uint8_t> cells;  // 0 or 1, cars * colors

  ColorGrid() = default;
  ColorGrid(int32_t cars_, int32_t colors_) : cars(cars_), colors(colors_), cells(size_t(cars_) * colors_, 0) {}
  // False for any index outside the grid.
  bool get(int car, int color) const {
    if (car < 0 || color < 0 || car >= cars || color >= colors) return false;
    return cells[size_t(car) * colors + color] != 0;
  }
  // Ignored for an index outside the grid.
  void set(int car, int color, bool owned) {
    if (car < 0 || color < 0 || car >= cars || color >= colors) return;
    cells[size_t(car) * colors + color] = owned ? 1 : 0;
  }
  bool operator==(const ColorGrid&) const = default;
};

// Persistent account, currencies and owned cars ("saf.dat", encrypted).
struct SafeData {
  std::string userName;  // empty = not registered
  int32_t userId = -1;
  float coin1 = 0;
  float coin2 = 0;
  std::vector<bool> ownedCars;
  ColorGrid ownedColors;  // [car, colour]

  SafeData() = default;
  // A new account: car 0 with colour 0 owned, nothing else.
  explicit SafeData(int cars);

  // False for an index outside the array.
  bool ownsCar(int car) const { return car >= 0 && size_t(car) < ownedCars.size() && ownedCars[size_t(car)]; }
  // Resizes to `cars`, keeping ownership of cars both sizes hold; new cars are unowned.
  void fix(int cars);
  bool operator==(const SafeData&) const = default;
};

// One sample of a recorded run.
struct CircuitRecordData {
  float time = 0;  // race time in seconds
  float positionX = 0, positionY = 0, positionZ = 0;
  float rotationX = 0, rotationY = 0, rotationZ = 0, rotationW = 1;

  CircuitRecordData() = default;
  template <class V, class Q>
    requires requires(const V& v, const Q& q) {
      { v.x } -> std::convertible_to<float>;
      { q.w } -> std::convertible_to<float>;
    }
  CircuitRecordData(float time_, const V& position, const Q& rotation)
      : time(time_), positionX(position.x), positionY(position.y), positionZ(position.z),
        rotationX(rotation.x), rotationY(rotation.y), rotationZ(rotation.z), rotationW(rotation.w) {}
  bool operator==(const CircuitRecordData&) const = default;
};

// The current online circuit race (memory only).
struct CircuitData {
  int32_t circuitid = 1;
  float oponentTime = 0;
  float playerTime = 0;
  std::string playerName;
  std::string oponentName;  // empty = no opponent
  std::string levelScene;
  int32_t oponentCar = 0;
  std::vector<CircuitRecordData> recordList;
  int32_t oponentColor = 0;
};

}  // namespace kelvo
