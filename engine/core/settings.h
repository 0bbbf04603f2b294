// Settings: one JSON file with built-in defaults, overridden by the environment.
//
// A value is looked up, first match wins, in
//   1. the environment: KELVO_ followed by the key upper-cased with '.' as '_'
//      ("service.host" -> KELVO_SERVICE_HOST),
//   2. values set in code (command-line flags, tests),
//   3. the settings file (nested objects name keys with dots: {"service": {"host": ...}}),
//   4. the default the caller passes, which is the built-in value.
// Usable without the rest of the engine (kelvo_settings), so tools read the same file.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

class Settings {
 public:
  // Reads a settings file; on failure the previous values stay and `error` says why.
  static bool Load(const std::string& path, std::string* error = nullptr);
  static const std::string& loadedPath();
  static void Set(std::string_view key, std::string value);
  static void Clear();  // forgets the file and the values set in code (tests)

  static std::string GetString(std::string_view key, std::string_view fallback);
  // Numbers and switches that do not parse are logged and give the fallback.
  static int GetInt(std::string_view key, int fallback);
  static float GetFloat(std::string_view key, float fallback);
  static bool GetBool(std::string_view key, bool fallback);
  static bool Has(std::string_view key);

  static std::string EnvironmentName(std::string_view key);
};

}  // namespace kelvo
