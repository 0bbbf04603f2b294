/*
 * Checks how settings are looked up by dotted key across several layers, and what happens when a
 * layer holds something unusable. Each test writes a JSON file, loads it into the static Settings
 * store and reads values back with a default supplied at the call. Since the store and the
 * environment are shared by the whole process, the fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/core/log.h"
#include "engine/core/settings.h"

using namespace kelvo;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Off);
    Settings::Clear();
    // CTest runs each case in its own process, side by side: one file per process.
    path_ = ::testing::TempDir() + "/kelvo_settings_test_" + std::to_string(::getpid()) + ".json";
  }
  void TearDown() override {
    Settings::Clear();
    ::unsetenv("KELVO_SERVICE_HOST");
    std::remove(path_.c_str());
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before Load
  // reads it.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::string path_;
};

TEST_F(SettingsTest, EnvironmentBeatsCodeBeatsFileBeatsDefault) {
  Write(R"({"service": {"host": "file.example:443", "timeout": 12.5, "verbose": true}, "save": {"iterations": 1000}})");
  ASSERT_TRUE(Settings::Load(path_));
  EXPECT_EQ(Settings::GetString("service.host", "built-in"), "file.example:443");
  EXPECT_FLOAT_EQ(Settings::GetFloat("service.timeout", 30), 12.5f);
  EXPECT_TRUE(Settings::GetBool("service.verbose", false));
  EXPECT_EQ(Settings::GetInt("save.iterations", 7), 1000);
  EXPECT_EQ(Settings::GetString("service.missing", "built-in"), "built-in");

  Settings::Set("service.host", "flag.example:443");
  EXPECT_EQ(Settings::GetString("service.host", "built-in"), "flag.example:443");
  ::setenv("KELVO_SERVICE_HOST", "127.0.0.1:8443", 1);
  EXPECT_EQ(Settings::GetString("service.host", "built-in"), "127.0.0.1:8443");
  // Dots become underscores, letters become capitals and KELVO_ goes in front.
  EXPECT_EQ(Settings::EnvironmentName("serializer.run_list_type"), "KELVO_SERIALIZER_RUN_LIST_TYPE");
}

TEST_F(SettingsTest, BadFilesAndValuesKeepTheDefaults) {
  struct Case {
    const char* text;
  };
  // The second text is valid JSON, but its root is an array and not an object, so it is rejected
  // too.
  const Case bad[] = {{"not json"}, {"[1, 2]"}, {""}};
  for (const Case& c : bad) {
    Write(c.text);
    std::string error;
    EXPECT_FALSE(Settings::Load(path_, &error)) << c.text;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(Settings::Load(path_ + ".absent"));

  Write(R"({"n": "twelve", "f": "fast", "b": "maybe", "big": 99999999999})");
  ASSERT_TRUE(Settings::Load(path_));
  EXPECT_EQ(Settings::GetInt("n", 3), 3);
  // 99999999999 is above the int maximum of 2147483647, so the default is returned and not a
  // truncated number.
  EXPECT_EQ(Settings::GetInt("big", 3), 3);
  EXPECT_FLOAT_EQ(Settings::GetFloat("f", 1.5f), 1.5f);
  EXPECT_TRUE(Settings::GetBool("b", true));
}

}  // namespace
