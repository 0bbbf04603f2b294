// Helpers shared by the data suites.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/records.h"

namespace kelvo::testing {

// Gives the data suites byte-level file access, temporary directories and sample records with
// predictable contents. The Peer functions compute their values from the index by simple formulas,
// so a test can work out what any entry should be and compare it with a fixture or a decoded
// stream.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT is used because ASSERT needs a function returning void; an unreadable file therefore
  // fails the test and yields no bytes.
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline std::string FixturePath(const std::string& name) {
  return std::string(KELVO_SOURCE_DIR) + "/tests/data/peer/fixtures/" + name;
}

// A fresh directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kelvo-data-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The content Peer.cs writes (keep both in step).
inline PlayerData PeerPlayer(int levels) {
  PlayerData p;
  for (int i = 0; i < levels; ++i) {
    // Stars cycle through 0, 1, 2, 3, so every allowed value occurs once there are 4 levels.
    p.stars.push_back(i % 4);
    p.times.push_back(float(i) * 1.5f + 0.25f);
  }
  p.selectedCar = 3;
  p.selectedColor = 2;
  p.language = 1;
  p.music = false;
  p.sfx = true;
  p.autosign = true;
  p.tutorial = false;
  p.secret = 0x4B564C52;
  EXPECT_TRUE(DateTime::FromIsoString("2025-03-14T15:09:26.5358979", DateTime::Kind::Local, p.lastAdTime));
  return p;
}
inline SafeData PeerSafe(int cars, const std::string& name) {
  SafeData s;
  s.userName = name;
  s.userId = 42;
  s.coin1 = 1234.5f;
  s.coin2 = 77.25f;
  s.ownedColors = ColorGrid(cars, kColorsPerCar);
  for (int i = 0; i < cars; ++i) {
    s.ownedCars.push_back(i % 3 == 0);
    // Ownership runs in diagonals, so swapping cars and colours in a grid that is not square
    // changes the stored order.
    for (int j = 0; j < kColorsPerCar; ++j) s.ownedColors.set(i, j, (i + j) % 3 == 0);
  }
  return s;
}
inline CircuitRecordData PeerSample(int i) {
  CircuitRecordData r;
  r.time = float(i) * 0.05f;
  r.positionX = float(i);
  r.positionY = float(i) * 0.5f;
  r.positionZ = float(-i);  // the peer negates an int: no -0.0f
  r.rotationX = 0.1f * float(i);
  r.rotationY = -0.2f;
  r.rotationZ = 0.3f;
  r.rotationW = 1.0f;
  return r;
}
inline std::vector<CircuitRecordData> PeerRun(int n) {
  std::vector<CircuitRecordData> run;
  for (int i = 0; i < n; ++i) run.push_back(PeerSample(i));
  return run;
}
inline const char* kPeerName = "Zo\xc3\xab \xf0\x9f\x8f\x81";

}  // namespace kelvo::testing
