// [vehicle][sound] the car drives the SoundManager's engine, boost, skid and impact channels.
#include <gtest/gtest.h>

#include "audio/sound_manager.h"
#include "engine/audio/audio.h"
#include "tests/vehicle/vehicle_fixture.h"

using namespace kelvo;

namespace {

// Runs the race world with a silent audio system and reads the SoundManager's sources to see how
// the car's state reaches each channel. SetUp builds the base world first, then the audio system,
// then the sound manager, so all three exist before a test spawns its car. Without a usable audio
// device the tests are skipped, not failed.
class CarSoundTest : public vehicle_testing::RaceWorldTest {
 protected:
  void SetUp() override {
    RaceWorldTest::SetUp();
    audio = static_cast<AudioSystem*>(&engine->AddSystem(std::make_unique<AudioSystem>(AudioOutput::Silent)));
    if (!audio->available()) GTEST_SKIP() << "no OpenAL loopback device on this machine";
    CreateSoundManager();
    sound = SoundManager::instance.get();
    ASSERT_TRUE(sound);
  }
  AudioSource& engineSource() { return *sound->engineSource; }
  AudioSystem* audio = nullptr;
  SoundManager* sound = nullptr;
};

TEST_F(CarSoundTest, TheEngineLoopFollowsTheRpmAndStopsAtTheFinish) {
  Surface("track");
  SpawnCar();
  Steps(20);
  ASSERT_TRUE(engineSource().isPlaying());
  // Pitch and volume both grow by 1 per 1000 rpm from different bases: at 300 rpm the pitch is 1.0
  // and the volume 0.8.
  EXPECT_NEAR(engineSource().pitch, driver->currentRpm / 1000 + 0.7f, 1e-4f);
  const float idlePitch = engineSource().pitch;
  race->started = true;
  Hold(true);
  Steps(150);
  EXPECT_GT(engineSource().pitch, idlePitch + 0.3f) << "pitch rises with the rear wheels' rpm";
  EXPECT_NEAR(engineSource().pitch, driver->currentRpm / 1000 + 0.7f, 1e-4f);
  EXPECT_NEAR(engineSource().volume, driver->currentRpm / 1000 + 0.5f, 1e-4f);
  race->finished = true;
  Steps(5);
  EXPECT_FALSE(engineSource().isPlaying());
  EXPECT_TRUE(sound->skidSource->isPlaying()) << "the locked rear wheels skid";
}

TEST_F(CarSoundTest, AirBoostStartsTheBoostLoopWhileAcceleratingOnTheTrack) {
  Surface("track");
  SpawnCar();
  Steps(20);
  race->started = true;
  driver->boostTime = 1;
  Hold(true);
  Steps(5);
  EXPECT_TRUE(sound->boostSource->isPlaying());
  Hold(false);
  Steps(1);
  EXPECT_FALSE(sound->boostSource->isPlaying()) << "braking stops the boost";
}

TEST_F(CarSoundTest, EveryContactStartPlaysTheHitAlsoAfterTheFinish) {
  for (bool upsideDown : {false, true}) {
    SCOPED_TRACE(upsideDown ? "the body lands" : "only the wheels land");
    // The world is rebuilt by hand for each round, so no contact or sound from the first landing
    // can reach the second.
    TearDown();
    SetUp();
    Surface("track");
    SpawnCar();
    race->started = true;
    // With the race over, the landing may still sound but must add no damage.
    race->finished = true;
    driver->transform().SetPosition({0, 3, 0});
    if (upsideDown) driver->transform().SetRotation(Quaternion::Euler(0, 0, 180));
    bool hit = false;
    // Checked after every step because a one-shot may have ended by the last one. The wheel
    // landing runs all 100 steps without a hit.
    for (int i = 0; i < 100 && !hit; ++i) {
      Steps(1);
      hit = sound->sfxSource->activeOneShots() > 0;
    }
    EXPECT_EQ(hit, upsideDown) << "wheels are not colliders: only a body contact sounds";
    EXPECT_EQ(driver->damage, 0.0f);
  }
}

}  // namespace
