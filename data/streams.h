// The game's MS-NRBF streams: exact layouts for writing, tolerant typed reading.
//
//   player stream   PlayerData            "sav.dat"
//   version stream  boxed Int32 (63)      "ver.dat"
//   safe stream     SafeData              encrypted inside the cipher stream
//   cipher stream   byte array            "saf.dat"
//   run stream      list of samples       data/run_codec.h
//
// Readers accept any conforming writer's records (any order, forward references, reused
// metadata, null runs, any library name) and match classes and members by name; all
// failures come back as an nrbf::Error, never an exception.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/nrbf.h"
#include "data/records.h"

namespace kelvo {

// Type and library names the streams carry. Writers put these texts; readers accept them
// and the defaults below.
struct StreamNames {
  // The game's own library, announced once per stream.
  std::string libraryName = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
  std::string int32TypeName = "System.Int32";
  std::string boolArray2DTypeName = "System.Boolean[,]";
  // The generic list of samples; empty means the platform's name built from libraryName.
  std::string runListTypeName;

  std::string runListType() const;
  static const StreamNames& Defaults();
};

// Class names of the game's records inside the streams.
inline constexpr const char* kPlayerDataClass = "DataManager+PlayerData";
inline constexpr const char* kSafeDataClass = "DataManager+SafeData";
inline constexpr const char* kCircuitRecordDataClass = "DataManager+CircuitRecordData";
inline constexpr int32_t kSaveVersion = 63;

std::vector<uint8_t> WritePlayerStream(const PlayerData& data, const StreamNames& names = StreamNames::Defaults());
nrbf::Result<PlayerData> ReadPlayerStream(std::span<const uint8_t> bytes, const StreamNames& names = StreamNames::Defaults());

std::vector<uint8_t> WriteSafeStream(const SafeData& data, const StreamNames& names = StreamNames::Defaults());
nrbf::Result<SafeData> ReadSafeStream(std::span<const uint8_t> bytes, const StreamNames& names = StreamNames::Defaults());

std::vector<uint8_t> WriteVersionStream(int32_t version, const StreamNames& names = StreamNames::Defaults());
nrbf::Result<int32_t> ReadVersionStream(std::span<const uint8_t> bytes, const StreamNames& names = StreamNames::Defaults());

std::vector<uint8_t> WriteCipherStream(std::span<const uint8_t> cipher);
nrbf::Result<std::vector<uint8_t>> ReadCipherStream(std::span<const uint8_t> bytes);

// Which of the game's streams `bytes` holds, by its root ("player", "safe", "version",
// "cipher", "run"), or an error when it is none of them.
nrbf::Result<std::string> IdentifyStream(std::span<const uint8_t> bytes, const StreamNames& names = StreamNames::Defaults());

}  // namespace kelvo
