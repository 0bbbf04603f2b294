// [SoundManager] gates, sources, music choice and the singleton, on the recording output.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "audio/sound_manager.h"
#include "data/data_manager.h"
#include "engine/core/core.h"

namespace kelvo {
namespace {

// Clips are synthesised and recordings analysed at the mixer's own rate, so seconds turn into
// sample counts the same way on both sides.
constexpr int kRate = AudioSystem::kMixRate;

// Makes a mono sine of amplitude 0.5, so two tones at full volume add up to 1.0 at most. With
// whole hertz and whole seconds the clip ends on a full cycle (400 Hz for 2 s is 800 cycles),
// which lets it loop without a jump that would smear its frequency.
std::shared_ptr<AudioClip> Tone(const char* name, float hz, float seconds) {
  std::vector<float> s(size_t(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * std::sin(6.2831853f * hz * float(i) / kRate);
  return AudioClip::FromFloat(name, s, 1, kRate);
}

// Strength of one frequency in the left channel of the last `seconds` recorded (Goertzel).
float Magnitude(const AudioSystem& audio, float hz, float seconds) {
  const auto& r = audio.recording();
  // The recording interleaves left and right, so half its size is the number of frames. The window
  // shrinks to what has been recorded, and an empty recording gives n = 0 and a result of 0
  // instead of a division by zero.
  size_t n = std::min(r.size() / 2, size_t(seconds * kRate));
  double w = 2.0 * M_PI * hz / kRate, c = 2.0 * std::cos(w), s1 = 0, s2 = 0;
  for (size_t i = r.size() / 2 - n; i < r.size() / 2; ++i) {
    double s0 = r[i * 2] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Scaling by 2/n turns the filter's result into the sine's amplitude. Rounding can leave the
  // power a hair below zero, and max() keeps sqrt from returning NaN. The tests' 0.1 s windows
  // hold whole cycles of the clips' tones (65 of 650 Hz), so one tone hardly leaks into another's
  // reading.
  return n ? float(2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(n)) : 0.0f;
}

// The process id in the name keeps test processes running side by side out of each other's data.
// The destructor deletes the whole directory, so the object must outlive the engine that uses it
// as its data directory.
class ScopedDir {
 public:
  ScopedDir() : path_(std::filesystem::temp_directory_path() / ("kelvo_sound_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScopedDir() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Each clip a tone of its own, so that the mix tells which one sounds.
struct Clips {
  // The tones lie 50 Hz apart from 200 to 1000 with none used twice. A new clip needs a free
  // frequency, or Magnitude could not tell the two apart.
  std::shared_ptr<AudioClip> menu = Tone("menu", 200, 3), race1 = Tone("race1", 250, 3), race2 = Tone("race2", 300, 3),
                             race3 = Tone("race3", 350, 3), run = Tone("run", 400, 2), stop = Tone("stop", 450, 1),
                             start = Tone("start", 500, 1), boostStart = Tone("boostStart", 550, 1), boostRun = Tone("boostRun", 600, 2),
                             click = Tone("click", 650, 1), hit = Tone("hit", 700, 1), damage = Tone("damage", 750, 1),
                             explosion = Tone("explosion", 800, 1), skid = Tone("skid", 850, 2), welcome = Tone("welcome", 900, 1),
                             welldone = Tone("welldone", 950, 1), victory = Tone("victory", 1000, 1);
};

// Builds the manager on an inactive object and activates it last, so it becomes active with its
// clips and sources already assigned.
SoundManager* BuildManager(const Clips& c) {
  GameObject* root = GameObject::Create("SoundManager");
  root->SetActive(false);
  auto* m = root->AddComponent<SoundManager>();
  auto source = [&](const char* name) { return Ref<AudioSource>(GameObject::Create(name, &root->transform())->AddComponent<AudioSource>()); };
  // The order matters: GameMusicIndex returns a position in this list, with the menu track at 0
  // and the race tracks at 1 to 3.
  m->musicList = {c.menu, c.race1, c.race2, c.race3};
  m->engineRun = c.run;
  m->engineStop = c.stop;
  m->engineStart = c.start;
  m->engineBoostStart = c.boostStart;
  m->engineBoostRun = c.boostRun;
  m->buttonClick = c.click;
  m->carHit = c.hit;
  m->carDamage = c.damage;
  m->carExplosion = c.explosion;
  m->welcome = c.welcome;
  m->welldone = c.welldone;
  m->victory = c.victory;
  m->musicSource = source("Music");
  m->engineSource = source("Engine");
  m->boostSource = source("Boost");
  m->skidSource = source("Skid");
  m->sfxSource = source("Sfx");
  // The skid's clip and loop flag are set on the source itself, since PlayCarSkid is handed only a
  // volume.
  m->skidSource->clip = c.skid;
  m->skidSource->loop = true;
  root->SetActive(true);
  return m;
}

class SoundManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Error);
    EngineConfig config;
    config.dataDir = dir_.path();
    engine_ = std::make_unique<Engine>(config);
    // The engine owns the audio system; audio_ only borrows it to read the recording and dangles
    // once engine_ is reset.
    audio_ = static_cast<AudioSystem*>(&engine_->AddSystem(std::make_unique<AudioSystem>(AudioOutput::Recording)));
    // The scene builders capture a pointer to the fixture's clips, and "Race" is built in the
    // middle of a test, so the registrations are usable only while this fixture lives.
    Clips* clips = &clips_;
    SceneManager::RegisterScene("Boot", [clips](SceneBuildContext&) {
      // The manager's gates read the player's settings from this object; without it nothing plays,
      // as WithoutGameDataNothingPlays checks.
      GameObject::Create("DataManager")->AddComponent<DataManager>()->carDatas.resize(8);
      BuildManager(*clips);
    });
    // A later scene that holds its own (duplicate) manager, as every race scene may.
    SceneManager::RegisterScene("Race", [clips](SceneBuildContext&) { BuildManager(*clips); });
    ASSERT_TRUE(engine_->Boot("Boot"));
    sm_ = SoundManager::instance.get();
    ASSERT_NE(sm_, nullptr);
    data_ = DataManager::instance.get();
    ASSERT_NE(data_, nullptr);
  }
  void TearDown() override {
    engine_.reset();
  }
  // Runs whole frames of 0.02 s, so 0.2 s is 10 frames. Rounding keeps a product just under a
  // whole number from losing a frame.
  void Seconds(float s) {
    for (int i = 0; i < int(std::lround(s * 50)); ++i) engine_->Frame(0.02f);
  }
  AudioSource& Src(const Ref<AudioSource>& r) { return *r.get(); }
  // Looks at both ways a source can sound: its own clip playing and one-shots layered over it. A
  // paused source counts as silent.
  bool AnythingSounds() {
    for (auto* r : {&sm_->engineSource, &sm_->boostSource, &sm_->skidSource, &sm_->sfxSource, &sm_->musicSource})
      if (r->get()->isPlaying() || r->get()->activeOneShots() > 0) return true;
    return false;
  }

  // Members are destroyed in reverse order, so the directory and the clips are declared before the
  // engine that uses them.
  ScopedDir dir_;
  Clips clips_;
  std::unique_ptr<Engine> engine_;
  AudioSystem* audio_ = nullptr;
  SoundManager* sm_ = nullptr;
  DataManager* data_ = nullptr;
};

TEST_F(SoundManagerTest, EffectsPlayTheirClipOnTheirSourceAtTheirVolume) {
  // Reference: one clip at volume 1 through the mixer.
  Src(sm_->sfxSource).PlayOneShot(clips_.click, 1.0f);
  Seconds(0.2f);
  const float full = Magnitude(*audio_, 650, 0.1f);
  ASSERT_GT(full, 0.1f);
  sm_->StopSfx();
  Seconds(0.1f);

  struct Case {
    const char* what;
    std::function<void()> play;
    Ref<AudioSource> SoundManager::*source;
    float hz;
    float volume;
  } cases[] = {
      {"PlayButtonClick", [&] { sm_->PlayButtonClick(); }, &SoundManager::sfxSource, 650, 1.0f},
      {"PlayEngineStart", [&] { sm_->PlayEngineStart(); }, &SoundManager::engineSource, 500, 1.0f},
      {"PlayEngineBoostStart", [&] { sm_->PlayEngineBoostStart(); }, &SoundManager::sfxSource, 550, 0.5f},
      {"PlayWelcome", [&] { sm_->PlayWelcome(); }, &SoundManager::sfxSource, 900, 1.0f},
      // The race mix scales the boost, the impacts, the blast and the fanfare (SoundManager::kMix); an
      // impact louder than 1 plays at the impact's mix level, no louder.
      {"PlayCarHit(0.3)", [&] { sm_->PlayCarHit(0.3f); }, &SoundManager::sfxSource, 700, 0.3f * SoundManager::kMix.hit},
      {"PlayCarHit(1.8)", [&] { sm_->PlayCarHit(1.8f); }, &SoundManager::sfxSource, 700, SoundManager::kMix.hit},
      {"PlayCarDamage(0.6)", [&] { sm_->PlayCarDamage(0.6f); }, &SoundManager::sfxSource, 750, 0.6f * SoundManager::kMix.damage},
      {"PlayCarDamage(2.5)", [&] { sm_->PlayCarDamage(2.5f); }, &SoundManager::sfxSource, 750, SoundManager::kMix.damage},
      {"PlayCarExplosion", [&] { sm_->PlayCarExplosion(); }, &SoundManager::sfxSource, 800, SoundManager::kMix.explosion},
      {"PlayVictory", [&] { sm_->PlayVictory(); }, &SoundManager::sfxSource, 1000, 0.8f},
      {"PlayWellDone", [&] { sm_->PlayWellDone(); }, &SoundManager::sfxSource, 950, 1.0f},
      {"PlayEngineLoop(1, 0.8)", [&] { sm_->PlayEngineLoop(1.0f, 0.8f); }, &SoundManager::engineSource, 400, 0.8f},
      {"PlayEngineBoostLoop(2, 0.4)", [&] { sm_->PlayEngineBoostLoop(2.0f, 0.4f); }, &SoundManager::boostSource, 600, 0.4f * 0.8f},
      // Two flips' boost (volume 1.4) is as loud as a boost at 1, no louder.
      {"PlayEngineBoostLoop(2, 1.4)", [&] { sm_->PlayEngineBoostLoop(2.0f, 1.4f); }, &SoundManager::boostSource, 600, 0.8f},
      {"PlayCarSkid(0.7)", [&] { sm_->PlayCarSkid(0.7f); }, &SoundManager::skidSource, 850, 0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.play();
    AudioSource& s = Src(sm_->*c.source);
    EXPECT_TRUE(s.isPlaying() || s.activeOneShots() == 1);
    Seconds(0.2f);
    // The boost loop keeps pitch 1 whatever it is given, so its tone stays put.
    EXPECT_NEAR(Magnitude(*audio_, c.hz, 0.1f) / full, c.volume, 0.05f);
    sm_->StopSfx();
    Seconds(0.1f);
    EXPECT_FALSE(AnythingSounds());
  }
}

TEST_F(SoundManagerTest, WithSfxOffNoEffectStartsButPauseAndStopStillAct) {
  // Start the loops while sfx is on.
  sm_->PlayEngineLoop(1.0f, 1.0f);
  sm_->PlayEngineBoostLoop(1.0f, 1.0f);
  sm_->PlayCarSkid(1.0f);
  Seconds(0.1f);
  data_->playerData.sfx = false;

  // Gated stops do nothing with sfx off: the skid is not paused, engine and boost run on.
  sm_->StopCarSkid();
  sm_->StopEngineBoost();
  sm_->PlayEngineStop();
  EXPECT_TRUE(Src(sm_->skidSource).isPlaying());
  EXPECT_TRUE(Src(sm_->boostSource).isPlaying());
  EXPECT_TRUE(Src(sm_->engineSource).isPlaying());
  EXPECT_EQ(Src(sm_->sfxSource).activeOneShots(), 0);

  sm_->PauseSfx();
  for (auto* r : {&sm_->engineSource, &sm_->boostSource, &sm_->skidSource}) EXPECT_FALSE(r->get()->isPlaying());
  sm_->StopSfx();
  EXPECT_FALSE(AnythingSounds());
  Seconds(0.02f);  // the mix leaves the output limiter a look-ahead late: let the stopped sounds' tail out

  for (const auto& play : std::vector<std::function<void()>>{
           [&] { sm_->PlayButtonClick(); }, [&] { sm_->PlayEngineStart(); }, [&] { sm_->PlayEngineLoop(1, 1); },
           [&] { sm_->PlayEngineBoostLoop(1, 1); }, [&] { sm_->PlayEngineBoostStart(); }, [&] { sm_->PlayCarSkid(1); },
           [&] { sm_->PlayWelcome(); }, [&] { sm_->PlayCarHit(1); }, [&] { sm_->PlayCarDamage(1); },
           [&] { sm_->PlayCarExplosion(); }, [&] { sm_->PlayVictory(); }, [&] { sm_->PlayWellDone(); }})
    play();
  Seconds(0.1f);
  EXPECT_FALSE(AnythingSounds());
  EXPECT_LT(Magnitude(*audio_, 650, 0.1f), 1e-4f);
}

TEST_F(SoundManagerTest, GatedStopsActWhenSfxIsOn) {
  sm_->PlayEngineLoop(1.0f, 1.0f);
  sm_->PlayEngineBoostLoop(1.0f, 1.0f);
  sm_->PlayCarSkid(1.0f);
  Seconds(0.3f);
  // Taken just before the pause. A skid that ran on would be about 0.1 s further at the check
  // below, well outside its 0.03 s tolerance.
  float skidAt = Src(sm_->skidSource).time();

  sm_->StopCarSkid();
  sm_->StopEngineBoost();
  sm_->PlayEngineStop();
  EXPECT_FALSE(Src(sm_->engineSource).isPlaying());
  EXPECT_FALSE(Src(sm_->boostSource).isPlaying());
  EXPECT_EQ(Src(sm_->sfxSource).activeOneShots(), 1);  // engineStop
  Seconds(0.1f);
  EXPECT_GT(Magnitude(*audio_, 450, 0.1f), 0.1f);

  // The skid was paused, not stopped: it holds its place.
  EXPECT_NEAR(Src(sm_->skidSource).time(), skidAt, 0.03f);
  EXPECT_FALSE(Src(sm_->skidSource).isPlaying());
  sm_->PlayCarSkid(0.5f);
  EXPECT_TRUE(Src(sm_->skidSource).isPlaying());

  // PlayEngineStop needs the engine playing: a second call plays no second stop sound.
  Seconds(1.0f);
  // The wait outlasts the 1 s stop clip, so the first call's one-shot is over and a count of 0
  // shows that this call added none.
  sm_->PlayEngineStop();
  EXPECT_EQ(Src(sm_->sfxSource).activeOneShots(), 0);
}

TEST_F(SoundManagerTest, EngineLoopCalledEveryStepIsOneContinuousLoop) {
  AudioSource& engine = Src(sm_->engineSource);
  float last = -1.0f;
  for (int step = 0; step < 50; ++step) {
    // Pitch climbs from 0.7 to 2.66. Over the 50 frames the loop advances 1.68 s, inside the 2 s
    // clip, so its time never wraps and a drop can only mean a restart. More steps or higher
    // pitches would need a longer clip.
    float rpm = 40.0f * float(step);
    sm_->PlayEngineLoop(rpm / 1000 + 0.7f, rpm / 1000 + 0.5f);
    engine_->Frame(0.02f);
    ASSERT_TRUE(engine.isPlaying());
    ASSERT_GT(engine.time(), last) << "restarted at step " << step;
    last = engine.time();
  }
  EXPECT_EQ(engine.clip, clips_.run);
  EXPECT_TRUE(engine.loop);
  EXPECT_FLOAT_EQ(engine.pitch, 1960.0f / 1000 + 0.7f);
  EXPECT_FLOAT_EQ(engine.volume, 1960.0f / 1000 + 0.5f);
  // The 400 Hz loop is heard at the last pitch (2.66 x).
  sm_->PlayEngineLoop(2.0f, 1.0f);
  Seconds(0.2f);
  // Pitch 2 moves the 400 Hz tone to 800 Hz. Silence at 400 shows that the one loop changed pitch,
  // with no second copy left running at the old one.
  EXPECT_GT(Magnitude(*audio_, 800, 0.1f), 0.2f);
  EXPECT_LT(Magnitude(*audio_, 400, 0.1f), 0.01f);
}

TEST_F(SoundManagerTest, OneShotOnTheEngineSourceLeavesItsLoopAlone) {
  sm_->PlayEngineLoop(1.0f, 1.0f);
  Seconds(0.1f);
  sm_->PlayEngineStart();
  AudioSource& engine = Src(sm_->engineSource);
  // The start sound is layered as a one-shot, so the source keeps the loop as its clip and both
  // tones are heard together.
  EXPECT_EQ(engine.clip, clips_.run);
  Seconds(0.1f);
  EXPECT_TRUE(engine.isPlaying());
  EXPECT_GT(Magnitude(*audio_, 400, 0.1f), 0.1f);
  EXPECT_GT(Magnitude(*audio_, 500, 0.1f), 0.1f);
}

TEST_F(SoundManagerTest, GameMusicIndexFollowsTheLevelsLookAndTheCircuitTable) {
  struct Case {
    int mode;
    const char* look;
    int circuit, index;
  } cases[] = {
      {0, "hills", 5, 1},  {0, "canyon", 5, 2}, {0, "snow", 5, 3},   {0, "", 5, 1},       {0, "moon", 5, 1},
      {1, "snow", 0, 2},   {1, "hills", 1, 1},  {1, "hills", 2, 3},  {1, "hills", 3, 3},  {1, "hills", 4, 1},
      {1, "hills", 5, 2},  {1, "hills", 6, 3},  {1, "hills", 7, 2},  {1, "hills", 8, 1},  {1, "hills", 9, 2},
      {1, "hills", 10, 0}, {1, "hills", -1, 0}, {1, "hills", 999, 0}, {-1, "snow", 4, 1}, {-1, "snow", 11, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SoundManager::GameMusicIndex(c.mode, c.look, c.circuit), c.index)
        << "mode " << c.mode << " look " << c.look << " circuit " << c.circuit;
  // The levels' files give the same music as their old place in the list (1-10, 11-20, 21-30).
  const auto table = DataManager::LevelTable();
  for (const auto& row : table)
    EXPECT_EQ(SoundManager::GameMusicIndex(0, row->look, 0), row->levelIndex < 10 ? 1 : row->levelIndex < 20 ? 2 : 3)
        << row->levelScene;
}

TEST_F(SoundManagerTest, PlayGameMusicPicksTheTrackOfTheCurrentRaceAndDoesNotRestartIt) {
  AudioSource& music = Src(sm_->musicSource);
  data_->gameMode = 0;
  // Level 15 falls in the second ten, so index 2 and the race2 clip are expected.
  data_->SelectLevel(15);
  sm_->PlayGameMusic();
  EXPECT_EQ(music.clip, clips_.race2);
  EXPECT_TRUE(music.loop);
  Seconds(0.5f);
  sm_->PlayGameMusic();
  Seconds(0.1f);
  // 0.5 s plus 0.1 s have passed; a restart at the second call would leave the time near 0.1.
  EXPECT_GT(music.time(), 0.5f);  // still the same run of the track

  data_->gameMode = 1;
  data_->currentCircuit.circuitid = 4;
  sm_->PlayGameMusic();
  EXPECT_EQ(music.clip, clips_.race1);
  data_->currentCircuit.circuitid = 2;
  sm_->PlayGameMusic();
  EXPECT_EQ(music.clip, clips_.race3);
  EXPECT_TRUE(music.isPlaying());

  // A stopped track of the same clip starts again.
  sm_->StopMusic();
  sm_->PlayGameMusic();
  EXPECT_TRUE(music.isPlaying());
}

TEST_F(SoundManagerTest, ATrackMissingAtStartIsLoadedWhenItIsToPlay) {
  AudioSource& music = Src(sm_->musicSource);
  sm_->musicList[2] = nullptr;  // not there yet when the manager started
  std::vector<size_t> asked;
  std::shared_ptr<AudioClip> arrived;  // null: the file has not arrived either
  sm_->loadMusic = [&](size_t i) {
    asked.push_back(i);
    return arrived;
  };
  data_->gameMode = 0;
  data_->SelectLevel(15);
  sm_->PlayGameMusic();
  EXPECT_FALSE(music.isPlaying());
  arrived = clips_.race2;
  sm_->PlayGameMusic();
  EXPECT_EQ(music.clip, clips_.race2);
  EXPECT_TRUE(music.isPlaying());
  sm_->PlayGameMusic();
  sm_->PlayMenuMusic();  // tracks that were there are never loaded again
  EXPECT_EQ(asked, (std::vector<size_t>{2, 2}));
}

TEST_F(SoundManagerTest, MenuMusicPlaysOnceAndTheMusicSwitchGatesIt) {
  AudioSource& music = Src(sm_->musicSource);
  sm_->PlayMenuMusic();
  EXPECT_EQ(music.clip, clips_.menu);
  Seconds(0.4f);
  sm_->PlayMenuMusic();
  // The second call came at 0.4 s, with no frame run since, so a restart would read about 0.
  EXPECT_GT(music.time(), 0.35f);
  const float full = Magnitude(*audio_, 200, 0.1f);
  sm_->MusicVolume(0.2f);
  Seconds(0.2f);
  EXPECT_NEAR(Magnitude(*audio_, 200, 0.1f) / full, 0.2f, 0.02f);

  data_->playerData.music = false;
  // Stopping works with the music switch off, while the two play calls below must leave the source
  // silent.
  sm_->StopMusic();
  EXPECT_FALSE(music.isPlaying());
  sm_->PlayMenuMusic();
  data_->gameMode = 0;
  sm_->PlayGameMusic();
  EXPECT_FALSE(music.isPlaying());
  sm_->MusicVolume(0.4f);  // ungated
  EXPECT_FLOAT_EQ(music.volume, 0.4f);

  data_->playerData.music = true;
  sm_->PlayGameMusic();
  EXPECT_EQ(music.clip, clips_.race1);
  sm_->PlayMenuMusic();  // from race music back to the menu's
  EXPECT_EQ(music.clip, clips_.menu);
  EXPECT_TRUE(music.isPlaying());
}

TEST_F(SoundManagerTest, TheFirstManagerSurvivesSceneLoadsWithItsMusic) {
  sm_->PlayMenuMusic();
  Seconds(0.2f);
  // A Ref can be asked whether its object still exists, so survival is checked before the manager
  // is touched again.
  Ref<SoundManager> first(sm_);
  SceneManager::LoadScene("Race");
  Seconds(0.2f);
  EXPECT_TRUE(first);
  EXPECT_EQ(SoundManager::instance.get(), first.get());
  EXPECT_EQ(GameObject::Find("SoundManager"), &first->gameObject());  // the duplicate is gone
  EXPECT_TRUE(Src(first->musicSource).isPlaying());
  // 0.2 s before the load and 0.2 s after it make about 0.4 s; music restarted by the new scene
  // could reach only 0.2.
  EXPECT_GT(Src(first->musicSource).time(), 0.3f);
}

TEST(SoundManagerNoDataTest, WithoutGameDataNothingPlays) {
  SetLogLevel(LogLevel::Error);
  Engine engine;
  // The checks read only the sources' state, so no recording is needed.
  engine.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Silent));
  Clips clips;
  SceneManager::RegisterScene("Boot", [&](SceneBuildContext&) { BuildManager(clips); });
  ASSERT_TRUE(engine.Boot("Boot"));
  SoundManager& sm = *SoundManager::instance;
  sm.PlayButtonClick();
  sm.PlayEngineLoop(1, 1);
  sm.PlayMenuMusic();
  sm.PlayGameMusic();
  engine.Frame(0.02f);
  EXPECT_FALSE(sm.musicSource->isPlaying());
  EXPECT_FALSE(sm.engineSource->isPlaying());
  EXPECT_EQ(sm.sfxSource->activeOneShots(), 0);
}

// --- The shipped clips ----------------------------------------------------------------------

TEST(SoundAssetsTest, EveryClipLoadsAndTheLoopsCloseWithoutAClick) {
  SetLogLevel(LogLevel::Error);
  Engine engine;
  engine.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Silent));
  SceneManager::RegisterScene("Boot", [](SceneBuildContext&) { CreateSoundManager(); });
  ASSERT_TRUE(engine.Boot("Boot"));
  SoundManager& sm = *SoundManager::instance;
  for (const auto& c : {sm.engineRun, sm.engineStop, sm.engineStart, sm.engineBoostStart, sm.engineBoostRun, sm.buttonClick, sm.carHit,
                        sm.carDamage, sm.carExplosion, sm.carSkid, sm.welcome, sm.welldone, sm.victory})
    ASSERT_TRUE(c);
  ASSERT_EQ(sm.musicList.size(), 4u);
  EXPECT_EQ(sm.skidSource->clip, sm.carSkid);
  EXPECT_TRUE(sm.skidSource->loop);

  std::vector<std::shared_ptr<AudioClip>> loops = {sm.engineRun, sm.engineBoostRun, sm.carSkid};
  for (const auto& m : sm.musicList) {
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->streamed()) << m->name();
    EXPECT_GE(m->length(), 60.0f) << m->name();
    EXPECT_LE(m->length(), 120.0f) << m->name();
    // The manager's music is streamed, so the seam check loads a separate copy to read its
    // samples. The path is built from the clip's name, which must therefore match the file's.
    loops.push_back(AudioClip::Load(std::string(KELVO_SOURCE_DIR) + "/assets/audio/" + m->name() + ".ogg"));
  }
  // A click is a step: the jump from the last sample to the first must look like any
  // other step of the clip.
  for (const auto& clip : loops) {
    const auto& pcm = clip->pcm();
    int ch = clip->channels(), n = clip->samples();
    for (int c = 0; c < ch; ++c) {
      std::vector<int> steps;
      // Samples are interleaved, so neighbours in one channel lie ch entries apart; mixing
      // channels would count left-right differences as steps.
      for (int i = 1; i < n; ++i) steps.push_back(std::abs(pcm[size_t(i * ch + c)] - pcm[size_t((i - 1) * ch + c)]));
      std::sort(steps.begin(), steps.end());
      // The 99th percentile, so a few sharp transients don't raise the limit: of 1000 sorted steps
      // this takes index 990, with nine at or above it left out.
      int typical = steps[steps.size() * 99 / 100];
      int seam = std::abs(pcm[size_t(c)] - pcm[size_t((n - 1) * ch + c)]);
      EXPECT_LE(seam, typical) << clip->name() << " channel " << c;
    }
  }
}

}  // namespace
}  // namespace kelvo
