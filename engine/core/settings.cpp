/*
 * Answers typed setting lookups from three layers of text values: environment variables, values
 * set at run time and a loaded JSON file. Load flattens the file into dotted keys, and each typed
 * getter goes through Lookup and then parses the text it finds. A missing key yields the caller's
 * fallback silently, while text that does not parse yields it with a warning.
 */
#include "engine/core/settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"

namespace kelvo {
namespace {
struct SettingsState {
  std::map<std::string, std::string, std::less<>> file;
  std::map<std::string, std::string, std::less<>> overrides;
  std::string path;
};
SettingsState& S() {
  static SettingsState s;
  return s;
}

// Nested objects become dotted keys: {"a": {"b": 1}} stores "1" under "a.b". Arrays are kept whole
// as JSON text, and a null stores nothing, so its key counts as absent.
void Flatten(const nlohmann::json& j, const std::string& prefix, std::map<std::string, std::string, std::less<>>& out) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
    const nlohmann::json& v = it.value();
    if (v.is_object())
      Flatten(v, key, out);
    else if (v.is_string())
      out[key] = v.get<std::string>();
    else if (v.is_boolean())
      out[key] = v.get<bool>() ? "true" : "false";
    else if (!v.is_null())
      out[key] = v.dump();
  }
}

std::optional<std::string> Lookup(std::string_view key) {
  // An environment variable that is set but empty counts as unset, and the search moves on to the
  // overrides.
  if (const char* env = std::getenv(Settings::EnvironmentName(key).c_str()); env && *env) return std::string(env);
  SettingsState& s = S();
  if (auto it = s.overrides.find(key); it != s.overrides.end()) return it->second;
  if (auto it = s.file.find(key); it != s.file.end()) return it->second;
  return std::nullopt;
}
}  // namespace

// Example: "audio.music-volume" becomes KELVO_AUDIO_MUSIC_VOLUME. Keys that differ only in case,
// or in '.' against '-' or '_', share one variable.
std::string Settings::EnvironmentName(std::string_view key) {
  std::string name = "KELVO_";
  for (char c : key) name += (c == '.' || c == '-') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool Settings::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // The false argument turns parse exceptions off; bad input comes back as a discarded value
  // instead.
  nlohmann::json j = nlohmann::json::parse(buffer.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = path + " is not a JSON object";
    return false;
  }
  std::map<std::string, std::string, std::less<>> values;
  Flatten(j, "", values);
  // Replaced only after the whole file has parsed, so a failed Load leaves the earlier values and
  // path in place. Overrides are not touched.
  S().file = std::move(values);
  S().path = path;
  return true;
}

const std::string& Settings::loadedPath() { return S().path; }
void Settings::Set(std::string_view key, std::string value) { S().overrides[std::string(key)] = std::move(value); }
void Settings::Clear() { S() = SettingsState{}; }
bool Settings::Has(std::string_view key) { return Lookup(key).has_value(); }

std::string Settings::GetString(std::string_view key, std::string_view fallback) {
  auto v = Lookup(key);
  return v ? *v : std::string(fallback);
}

int Settings::GetInt(std::string_view key, int fallback) {
  auto v = Lookup(key);
  if (!v) return fallback;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would reject
  // a good value.
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  // Rejects text without digits, trailing characters as in "12px" or "7.5", and values beyond 32
  // bits such as "3000000000", which a 64-bit long would accept.
  if (end == v->c_str() || *end || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
    KLOG_WARN("setting %.*s: \"%s\" is not a whole number; using %d", static_cast<int>(key.size()), key.data(),
              v->c_str(), fallback);
    return fallback;
  }
  return static_cast<int>(n);
}

float Settings::GetFloat(std::string_view key, float fallback) {
  auto v = Lookup(key);
  if (!v) return fallback;
  char* end = nullptr;
  float f = std::strtof(v->c_str(), &end);
  if (end == v->c_str() || *end) {
    KLOG_WARN("setting %.*s: \"%s\" is not a number; using %g", static_cast<int>(key.size()), key.data(), v->c_str(),
              static_cast<double>(fallback));
    return fallback;
  }
  return f;
}

bool Settings::GetBool(std::string_view key, bool fallback) {
  auto v = Lookup(key);
  if (!v) return fallback;
  // The match is exact and lower case, so "True" falls through to the warning. A JSON true or 1 is
  // stored as "true" or "1" and matches here.
  if (*v == "true" || *v == "1" || *v == "yes" || *v == "on") return true;
  if (*v == "false" || *v == "0" || *v == "no" || *v == "off") return false;
  KLOG_WARN("setting %.*s: \"%s\" is not true or false; using %s", static_cast<int>(key.size()), key.data(),
            v->c_str(), fallback ? "true" : "false");
  return fallback;
}

}  // namespace kelvo
