// [Audio] clips, sources, one-shots and the null and recording outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/audio/audio.h"
#include "engine/audio/vorbis_decoder.h"
#include "engine/core/core.h"
#include "engine/standard_systems.h"
#include "tests/support/child_process.h"

namespace kelvo {
namespace {

// Tests sound playback by stepping an engine frame by frame, so time passes only as fast as the
// test asks and no sound card is needed. With the recording output the tests measure the mix
// itself, by loudness, pitch or the strength of one frequency; with the silent output they look at
// playing state and position. Tests parameterised over both outputs hold them to the same
// behaviour. The clip tests at the end need no engine: they decode WAV bytes built in memory and
// the shipped Ogg files.
constexpr int kRate = AudioSystem::kMixRate;

// Makes a mono sine starting at phase zero. When the frequency times the length is a whole number,
// as with 441 Hz over 2 s, the end meets the start and a loop has no click.
std::shared_ptr<AudioClip> Tone(float hz, float seconds, float amplitude = 0.5f) {
  std::vector<float> s(size_t(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = amplitude * std::sin(6.2831853f * hz * float(i) / kRate);
  return AudioClip::FromFloat("tone", s, 1, kRate);
}

// Left channel of the recording from `fromSeconds` for `seconds`.
std::vector<float> Left(const AudioSystem& audio, float fromSeconds, float seconds) {
  const auto& r = audio.recording();
  std::vector<float> out;
  // The recording interleaves left and right, so it has size / 2 frames. The end is clamped to
  // that, and a window reaching past it comes back shorter instead of reading out of bounds.
  size_t begin = size_t(fromSeconds * kRate), end = std::min(r.size() / 2, size_t((fromSeconds + seconds) * kRate));
  for (size_t i = begin; i < end; ++i) out.push_back(r[i * 2]);
  return out;
}

float Rms(const std::vector<float>& s) {
  // Sums in double so that many thousands of small squares do not lose precision. A sine of
  // amplitude 0.5 gives about 0.354.
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return s.empty() ? 0.0f : float(std::sqrt(sum / double(s.size())));
}

// Frequency from upward zero crossings (pure tones only).
float Frequency(const std::vector<float>& s) {
  int crossings = 0, first = -1, last = -1;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
      if (first < 0) first = int(i);
      last = int(i);
      ++crossings;
    }
  // Fewer than two crossings do not span a period, and a single one would make the division below
  // 0 by 0.
  if (crossings < 2) return 0.0f;
  // n crossings enclose n - 1 periods. At 441 Hz they lie 100 samples apart, so 11 crossings span
  // 1000 samples: 10 * 44100 / 1000 = 441.
  return float(crossings - 1) * kRate / float(last - first);
}

// Strength of one frequency (Goertzel), normalised to the amplitude of a sine.
float Magnitude(const std::vector<float>& s, float hz) {
  // Runs a two-term resonator tuned to hz over the samples; s1 and s2 hold its last two states.
  // The result is most accurate when the window holds whole cycles, since otherwise other tones
  // leak into it.
  double w = 2.0 * M_PI * hz / kRate, c = 2.0 * std::cos(w), s1 = 0, s2 = 0;
  for (float v : s) {
    double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Rounding can push this slightly below zero when the tone is absent, hence the clamp before the
  // square root.
  double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return float(2.0 * std::sqrt(std::max(0.0, power)) / double(s.size()));
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(LogLevel::Error);
    engine = std::make_unique<Engine>();
    // Both scenes are empty and registered before Boot, which starts in A; B is there for the test
    // that changes scene.
    SceneManager::RegisterScene("A", [](SceneBuildContext&) {});
    SceneManager::RegisterScene("B", [](SceneBuildContext&) {});
    engine->Boot("A");
  }
  void TearDown() override { engine.reset(); }
  // Call this before playing anything. The engine owns the system, and the cast is valid because
  // the object added is the AudioSystem made on this very line.
  AudioSystem& Use(AudioOutput output) {
    return static_cast<AudioSystem&>(engine->AddSystem(std::make_unique<AudioSystem>(output)));
  }
  AudioSource* NewSource(const char* name = "speaker") { return GameObject::Create(name)->AddComponent<AudioSource>(); }
  // Frames of 1/50 s: exactly 882 samples each.
  void Seconds(float s) {
    // Rounds to the nearest whole frame, so a float product just below a whole number does not
    // lose one. 0.5 s is 25 frames.
    for (int i = 0; i < int(std::lround(s * 50)); ++i) engine->Frame(0.02f);
  }
  std::unique_ptr<Engine> engine;
};

TEST_F(AudioTest, PitchAndVolumeReachTheMix) {
  AudioSystem& audio = Use(AudioOutput::Recording);
  ASSERT_TRUE(audio.available());
  AudioSource* s = NewSource();
  s->clip = Tone(441.0f, 2.0f);
  s->loop = true;
  s->Play();
  Seconds(0.5f);
  // Measures from 0.1 s onward, so the start of playback stays out of the reference level that
  // later readings are divided by.
  const float rmsFull = Rms(Left(audio, 0.1f, 0.4f));
  EXPECT_NEAR(Frequency(Left(audio, 0.1f, 0.4f)), 441.0f, 3.0f);

  s->pitch = 1.5f;
  s->volume = 0.5f;
  Seconds(0.5f);
  // The changes were made at 0.5 s; the window from 0.6 to 1.0 s lies wholly after them. 441 * 1.5
  // = 661.5.
  EXPECT_NEAR(Frequency(Left(audio, 0.6f, 0.4f)), 661.5f, 4.0f);
  EXPECT_NEAR(Rms(Left(audio, 0.6f, 0.4f)) / rmsFull, 0.5f, 0.03f);

  s->volume = 7.0f;  // clamped to 1
  s->pitch = 0.7f;
  Seconds(0.5f);
  EXPECT_NEAR(Rms(Left(audio, 1.1f, 0.4f)) / rmsFull, 1.0f, 0.03f);
  // 441 * 0.7 = 308.7, so pitches below 1 slow the clip down in the same proportion.
  EXPECT_NEAR(Frequency(Left(audio, 1.1f, 0.4f)), 308.7f, 3.0f);
}

TEST_F(AudioTest, OneShotPlaysOnItsOwnVoiceWithoutDisturbingTheLoop) {
  AudioSystem& audio = Use(AudioOutput::Recording);
  AudioSource* s = NewSource();
  auto loopClip = Tone(300.0f, 1.0f);
  s->clip = loopClip;
  s->loop = true;
  s->volume = 0.8f;
  s->Play();
  Seconds(0.2f);
  auto shot = Tone(2000.0f, 0.2f);
  s->PlayOneShot(shot, 0.5f);
  // The one-shot must leave the source's own clip and playing state as they were.
  EXPECT_EQ(s->clip, loopClip);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(s->activeOneShots(), 1);
  Seconds(0.2f);
  // The shot sounds from 0.2 to 0.4 s and this window lies inside that. Its 0.16 s hold 48 cycles
  // of 300 Hz and 320 of 2000 Hz, whole numbers, so neither tone leaks into the other's reading.
  std::vector<float> during = Left(audio, 0.22f, 0.16f);
  EXPECT_GT(Magnitude(during, 300.0f), 0.1f);
  EXPECT_GT(Magnitude(during, 2000.0f), 0.05f);
  // Half the volume of the source's loop (volume 0.8 x scale 0.5 against 0.8).
  EXPECT_NEAR(Magnitude(during, 2000.0f) / Magnitude(during, 300.0f), 0.5f, 0.05f);

  Seconds(0.2f);
  EXPECT_EQ(s->activeOneShots(), 0);
  EXPECT_TRUE(s->isPlaying());
  // Starts at 0.45 s, after the shot has ended at 0.4 s, so only the loop should remain.
  std::vector<float> after = Left(audio, 0.45f, 0.1f);
  EXPECT_LT(Magnitude(after, 2000.0f), 0.005f);
  EXPECT_GT(Magnitude(after, 300.0f), 0.1f);
}

TEST_F(AudioTest, ClipsEndOnTheFrameClockWhenSilent) {
  AudioSystem& audio = Use(AudioOutput::Silent);
  EXPECT_EQ(audio.output(), AudioOutput::Silent);
  AudioSource* s = NewSource();
  s->clip = Tone(440.0f, 0.5f);
  s->Play();
  // 0.4 s into a 0.5 s clip, so it must still be playing.
  Seconds(0.4f);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.4f, 0.03f);
  // The world's time stopped does not stop sound.
  Time::SetTimeScale(0.0f);
  // Brings the total to 0.6 s, past the clip's end. It can only end if the audio runs on real
  // frame time and not on scaled time.
  Seconds(0.2f);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(audio.recording().empty());  // the null device keeps nothing
}

// The silent output keeps its voices itself; the recording one is OpenAL's mixer. Sources
// must behave the same on both.
class AudioOutputTest : public AudioTest, public ::testing::WithParamInterface<AudioOutput> {};

TEST_P(AudioOutputTest, PauseHoldsThePositionAndStopSilencesOneShotsToo) {
  Use(GetParam());
  AudioSource* s = NewSource();
  s->clip = Tone(440.0f, 1.0f);
  s->Play();
  s->PlayOneShot(Tone(880.0f, 1.0f));
  Seconds(0.3f);
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  // Pause holds only the source's main clip; the one-shot stays active.
  EXPECT_EQ(s->activeOneShots(), 1);
  float held = s->time();
  Seconds(0.3f);
  EXPECT_FLOAT_EQ(s->time(), held);
  s->UnPause();
  EXPECT_TRUE(s->isPlaying());
  Seconds(0.2f);
  // The 0.3 s spent paused must not count, so the position continues from where it was held.
  EXPECT_NEAR(s->time(), held + 0.2f, 0.03f);
  // Play restarts from the beginning.
  s->Play();
  // Play on a source that is already playing starts it over instead of being ignored.
  EXPECT_LT(s->time(), 0.01f);
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  // The 1 s one-shot has had at most 0.8 s by now, so it is Stop that ends it and not its own
  // length.
  EXPECT_EQ(s->activeOneShots(), 0);
}

TEST_F(AudioTest, ChangingTheClipOfAPlayingSourceStopsIt) {
  Use(AudioOutput::Silent);
  AudioSource* s = NewSource();
  s->clip = Tone(440.0f, 1.0f);
  s->loop = true;
  s->Play();
  Seconds(0.1f);
  s->clip = Tone(220.0f, 1.0f);
  // One frame passes between the change and the check, which gives the audio system an update in
  // which to stop the old clip.
  Seconds(0.02f);
  EXPECT_FALSE(s->isPlaying());
  // The source is stopped, not broken: Play starts it again with the new clip.
  s->Play();
  EXPECT_TRUE(s->isPlaying());
}

TEST_F(AudioTest, SourcesGoWithTheirSceneAndKeptOnesPlayOn) {
  Use(AudioOutput::Silent);
  AudioSource* scoped = NewSource("scoped");
  scoped->clip = Tone(440.0f, 1.0f);
  scoped->loop = true;
  scoped->Play();
  scoped->PlayOneShot(Tone(660.0f, 1.0f));
  GameObject* keptObject = GameObject::Create("kept");
  // Marks the object to survive the scene change; the scoped one gets no such mark and goes with
  // scene A.
  DontDestroyOnLoad(*keptObject);
  AudioSource* kept = keptObject->AddComponent<AudioSource>();
  kept->clip = Tone(330.0f, 1.0f);
  kept->loop = true;
  kept->Play();
  // The reference turns false once its object is destroyed. The raw pointer would dangle after the
  // load, so only the reference is used from there on.
  Ref<AudioSource> scopedRef(scoped);

  SceneManager::LoadScene("B");
  // Frames must run after LoadScene before the result is checked.
  Seconds(0.1f);
  EXPECT_FALSE(scopedRef);
  EXPECT_TRUE(kept->isPlaying());
}

TEST_F(AudioTest, InactiveSourcesDoNotPlay) {
  Use(AudioOutput::Silent);
  GameObject* o = GameObject::Create("off");
  AudioSource* s = o->AddComponent<AudioSource>();
  s->clip = Tone(440.0f, 1.0f);
  s->loop = true;
  s->Play();
  o->SetActive(false);
  // Deactivating the object silences the source at once, with no frame in between.
  EXPECT_FALSE(s->isPlaying());
  // Starting either kind of sound on an inactive object does nothing, and nothing is queued for
  // later.
  s->Play();
  s->PlayOneShot(s->clip);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->activeOneShots(), 0);
}

TEST_F(AudioTest, AStreamedLoopSoundsTheSameAsTheDecodedClip) {
  AudioSystem& audio = Use(AudioOutput::Recording);
  const std::string path = std::string(KELVO_SOURCE_DIR) + "/assets/audio/engine_run.ogg";
  auto decoded = AudioClip::Load(path, AudioLoad::Decompress);
  auto streamed = AudioClip::Load(path, AudioLoad::Stream);
  ASSERT_TRUE(decoded && streamed);
  EXPECT_TRUE(streamed->streamed());
  EXPECT_TRUE(streamed->pcm().empty());
  // The streamed clip knows its length although it holds no decoded samples.
  EXPECT_EQ(streamed->samples(), decoded->samples());

  // Several passes of the 2 s loop, with frames long enough to need refills between the
  // mixer's chunks, at the engine's top pitch.
  auto play = [&](const std::shared_ptr<AudioClip>& clip) {
    AudioSource* s = NewSource();
    s->clip = clip;
    s->loop = true;
    // At pitch 3 a frame of 0.5 s uses up 1.5 s of the clip, so 8 frames cover 12 s, or six passes
    // of the 2 s loop.
    s->pitch = 3.0f;
    s->Play();
    for (int i = 0; i < 8; ++i) {
      engine->Frame(0.5f);
      EXPECT_TRUE(s->isPlaying());
    }
    EXPECT_NEAR(s->time(), std::fmod(4.0f * 3.0f, 2.0f), 0.02f);
    // Takes a copy, because the recording is cleared just below. Stopping and clearing let the
    // second clip start from an empty recording with no other source sounding, so the two mixes
    // can be compared sample by sample.
    std::vector<float> mix = audio.recording();
    s->Stop();
    audio.ClearRecording();
    return mix;
  };
  std::vector<float> a = play(decoded), b = play(streamed);
  // Must hold before the loop, which uses one index for both.
  ASSERT_EQ(a.size(), b.size());
  float worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  // Allows only tiny rounding differences; a gap or repeat at a refill or at the loop point would
  // be far larger.
  EXPECT_LT(worst, 1e-4f);
  EXPECT_GT(*std::max_element(b.begin(), b.end()), 0.1f);  // and it is not silence
}

TEST_P(AudioOutputTest, AStreamedClipWithoutLoopEndsAndCanPlayAgain) {
  Use(GetParam());
  auto clip = AudioClip::Load(std::string(KELVO_SOURCE_DIR) + "/assets/audio/engine_start.ogg", AudioLoad::Stream);
  ASSERT_TRUE(clip);
  AudioSource* s = NewSource();
  s->clip = clip;
  s->Play();
  Seconds(1.0f);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 1.0f, 0.03f);
  // One second has already been played, so waiting for the full length again goes well past the
  // end.
  Seconds(clip->length());
  EXPECT_FALSE(s->isPlaying());
  // Playing again after the end must start from the beginning, which for a stream means going back
  // to its first samples.
  s->Play();
  Seconds(0.2f);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.2f, 0.03f);
  s->Pause();
  Seconds(0.3f);
  EXPECT_NEAR(s->time(), 0.2f, 0.03f);
  // A streamed clip is not for one-shots.
  s->PlayOneShot(clip);
  EXPECT_EQ(s->activeOneShots(), 0);
}

TEST_P(AudioOutputTest, PitchMovesThePlayPositionAndTheEnd) {
  Use(GetParam());
  for (float pitch : {0.5f, 1.0f, 2.0f, 3.0f}) {
    SCOPED_TRACE(pitch);
    AudioSource* s = NewSource();
    // At 1.2 s the clip outlasts the first check at every pitch: at pitch 3 it has reached 0.6 s
    // after 0.2 s of play.
    s->clip = Tone(440.0f, 1.2f);
    s->pitch = pitch;
    s->Play();
    Seconds(0.2f);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 0.2f * pitch, 0.03f);
    // The clip lasts 1.2 / pitch seconds, of which 0.2 are gone; the extra 0.06 is a margin of
    // three frames. At pitch 0.5 this is 2.4 - 0.2 + 0.06 = 2.26 s.
    Seconds(1.2f / pitch - 0.2f + 0.06f);
    EXPECT_FALSE(s->isPlaying()) << "the clip ends after its length over the pitch";
    // Removes the source so that the next pitch starts with a new one.
    Destroy(&s->gameObject());
  }
}

TEST_P(AudioOutputTest, EffectsDecodeOnTheirFirstPlayAndOnlyWhereTheMixIsHeard) {
  Use(GetParam());
  // The silent output can follow position and end from a clip's length alone, so it has no need of
  // decoded samples.
  const bool heard = GetParam() != AudioOutput::Silent;
  auto path = [](const char* name) { return std::string(KELVO_SOURCE_DIR) + "/assets/audio/" + name + ".ogg"; };
  auto loop = AudioClip::Load(path("engine_run"));
  auto shot = AudioClip::Load(path("car_hit"));
  auto music = AudioClip::Load(path("music_menu"), AudioLoad::Stream);
  ASSERT_TRUE(loop && shot && music);
  EXPECT_FALSE(loop->decoded()) << "loading decodes nothing";
  EXPECT_FALSE(shot->decoded());
  AudioSource* s = NewSource();
  s->clip = loop;
  s->loop = true;
  s->Play();
  s->PlayOneShot(shot);
  AudioSource* m = NewSource("music");
  m->clip = music;
  m->Play();
  Seconds(0.5f);
  EXPECT_TRUE(s->isPlaying() && m->isPlaying());
  // The music's position moves on although nothing of it is kept decoded.
  EXPECT_NEAR(m->time(), 0.5f, 0.03f);
  EXPECT_EQ(loop->decoded(), heard);
  EXPECT_EQ(shot->decoded(), heard);
  EXPECT_FALSE(music->decoded()) << "music streams";
  if (heard) {
    // The sample count is per channel, while the decoded data interleaves the channels, hence the
    // product.
    EXPECT_EQ(loop->pcm().size(), size_t(loop->samples()) * size_t(loop->channels()));
  }
}

// Runs every AudioOutputTest once per output. The names end up in the test names, where GoogleTest
// allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outputs, AudioOutputTest, ::testing::Values(AudioOutput::Silent, AudioOutput::Recording),
                         [](const ::testing::TestParamInfo<AudioOutput>& info) {
                           return info.param == AudioOutput::Silent ? std::string("Silent") : std::string("Recording");
                         });

TEST_F(AudioTest, RecordingSavesAsWav) {
  AudioSystem& audio = Use(AudioOutput::Recording);
  AudioSource* s = NewSource();
  s->clip = Tone(440.0f, 1.0f);
  s->Play();
  Seconds(0.1f);
  // 0.1 s is 5 frames of 882 samples, 4410 in all, times two channels: 8820 floats.
  ASSERT_EQ(audio.recording().size(), size_t(kRate / 10 * 2));
  // The process id keeps test programs running at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("kelvo_audio_rec_" + std::to_string(::getpid()) + ".wav");
  ASSERT_TRUE(audio.SaveRecording(path.string()));
  auto back = AudioClip::Load(path.string());
  // Removed before the assertion, so the file does not stay behind when loading fails.
  std::filesystem::remove(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channels(), 2);
  // The length counts samples per channel, so it is 4410 and not 8820.
  EXPECT_EQ(back->samples(), kRate / 10);
}

TEST_F(AudioTest, StandardSystemsGiveAHeadlessEngineTheNullDevice) {
  AddStandardSystems(*engine);
  auto* audio = engine->GetSystem<AudioSystem>();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->output(), AudioOutput::Silent);
  EXPECT_TRUE(audio->available());
}

// OpenAL reads its driver list once per process, so the check runs in a fresh one (the
// "threadsafe" death-test style re-executes the test binary).
TEST(AudioDeviceTest, NoSoundCardFallsBackToTheNullDevice) {
  // A fresh process, since OpenAL reads ALSOFT_DRIVERS once. "threadsafe" re-executes this test
  // program, which a launcher-run build (the ARM64 run under qemu-user) cannot do by itself;
  // there "fast" forks instead (ctest runs each case in its own process, so no threads exist yet).
  GTEST_FLAG_SET(death_test_style, test_support::ChildLauncher().empty() ? "threadsafe" : "fast");
  // The parent sees only the exit status, so the child folds its checks into it: 0 if the output
  // fell back to silent, the clip played, and one 0.2 s frame ended the 0.1 s clip. The variable
  // is set before the engine exists, because it has to be there when OpenAL first looks. _Exit
  // leaves without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        setenv("ALSOFT_DRIVERS", "kelvo-no-such-driver", 1);
        SetLogLevel(LogLevel::Off);
        Engine engine;
        SceneManager::RegisterScene("A", [](SceneBuildContext&) {});
        engine.Boot("A");
        auto& audio = static_cast<AudioSystem&>(engine.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Device)));
        AudioSource* s = GameObject::Create("s")->AddComponent<AudioSource>();
        s->clip = Tone(440.0f, 0.1f);
        s->Play();
        bool playing = s->isPlaying();
        engine.Frame(0.2f);
        bool ended = !s->isPlaying();
        std::_Exit(audio.output() == AudioOutput::Silent && playing && ended ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AudioNoSystemTest, SourcesWithoutAnAudioSystemAreQuiet) {
  SetLogLevel(LogLevel::Error);
  Engine engine;
  SceneManager::RegisterScene("A", [](SceneBuildContext&) {});
  engine.Boot("A");
  AudioSource* s = GameObject::Create("s")->AddComponent<AudioSource>();
  s->clip = Tone(440.0f, 0.1f);
  // Without an audio system to play on, these calls must be harmless and leave the source not
  // playing.
  s->Play();
  s->PlayOneShot(s->clip);
  EXPECT_FALSE(s->isPlaying());
  engine.Frame(0.02f);
}

// --- Clip decoding -----------------------------------------------------------------------

std::vector<uint8_t> Wav(int format, int channels, int rate, int bits, const std::vector<uint8_t>& data, bool extensible = false) {
  std::vector<uint8_t> b;
  // WAV fields are little-endian, so the lowest byte goes first whatever the machine's own order.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
  };
  // The plain format chunk has 16 bytes; the extensible one adds a 2-byte size and 22 bytes of
  // extension, making 40.
  int fmtSize = extensible ? 40 : 16;
  tag("RIFF");
  // The RIFF size counts everything after itself: the WAVE tag, the format and data chunks with
  // their 8-byte headers, and the 10 bytes of the LIST chunk. With 4 bytes of data and the plain
  // format that is 4 + 24 + 12 + 10 = 50.
  u32(uint32_t(4 + 8 + fmtSize + 8 + data.size() + 8 + 2));
  tag("WAVE");
  tag("LIST");  // a chunk to skip
  u32(2);
  u16(0);
  tag("fmt ");
  u32(uint32_t(fmtSize));
  // 0xFFFE announces the extensible form, in which the real format code comes later, at the start
  // of the 16-byte subformat.
  u16(uint16_t(extensible ? 0xFFFE : format));
  u16(uint16_t(channels));
  u32(uint32_t(rate));
  u32(uint32_t(rate * channels * bits / 8));
  u16(uint16_t(channels * bits / 8));
  u16(uint16_t(bits));
  if (extensible) {
    // The size of the extension: 2 bytes of valid bits, 4 of channel mask and 16 of subformat.
    u16(22);
    u16(uint16_t(bits));
    u32(3);
    u16(uint16_t(format));
    for (int i = 0; i < 14; ++i) b.push_back(0);
  }
  tag("data");
  u32(uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(AudioClipTest, DecodesEveryWavEncoding) {
  // Two samples each: half scale positive, then quarter scale negative.
  float half = 0.5f, quarter = -0.25f;
  // The float case needs the raw bits of both values, which are then written out lowest byte
  // first.
  uint32_t h, q;
  std::memcpy(&h, &half, 4);
  std::memcpy(&q, &quarter, 4);
  // Each encoding spells the same two levels. 8-bit WAV is unsigned around 128, so 192 is (192 -
  // 128) / 128 = 0.5 and 96 is -0.25. In 16 bits they are 0x4000 and 0xE000, and the wider
  // integers put zero bytes below those.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"8-bit", Wav(1, 1, 22050, 8, {192, 96})},
      {"16-bit", Wav(1, 1, 22050, 16, {0x00, 0x40, 0x00, 0xE0})},
      {"24-bit", Wav(1, 1, 22050, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0})},
      {"32-bit", Wav(1, 1, 22050, 32, {0, 0, 0x00, 0x40, 0, 0, 0x00, 0xE0})},
      {"float", Wav(3, 1, 22050, 32, {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24), uint8_t(q), uint8_t(q >> 8),
                                      uint8_t(q >> 16), uint8_t(q >> 24)})},
      {"extensible 16-bit", Wav(1, 1, 22050, 16, {0x00, 0x40, 0x00, 0xE0}, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto clip = AudioClip::Decode("t", c.bytes, error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->frequency(), 22050);
    ASSERT_EQ(clip->samples(), 2);
    // 0.5 * 32768 = 16384. The tolerance is just over half of one 8-bit step, which is 256 here.
    EXPECT_NEAR(clip->pcm()[0], 16384, 130);
    EXPECT_NEAR(clip->pcm()[1], -8192, 130);
  }
}

TEST(AudioClipTest, RefusesWhatIsNotAPlayableSound) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Part of the expected message, so a file refused for the wrong reason fails too.
    const char* reason;
  } cases[] = {
      {"empty", {}, "neither"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "neither"},
      {"six channels", Wav(1, 6, 44100, 16, std::vector<uint8_t>(24)), "mono and stereo"},
      {"a-law", Wav(6, 1, 8000, 8, {1, 2}), "unsupported"},
      {"no samples", Wav(1, 1, 44100, 16, {}), "no samples"},
      {"zero rate", Wav(1, 1, 0, 16, {1, 2}), "sample rate"},
      {"broken ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0}, "Ogg Vorbis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(AudioClip::Decode("t", c.bytes, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::vector<uint8_t> truncated = Wav(1, 1, 44100, 16, {0, 0x40, 0, 0x40});
  // The RIFF header takes 12 bytes, the LIST chunk 10 and the header of the format chunk 8, so at
  // 30 the chunk announces 16 bytes and none follow.
  truncated.resize(30);  // cut inside the fmt chunk
  std::string error;
  EXPECT_FALSE(AudioClip::Decode("t", truncated, error));
  EXPECT_FALSE(AudioClip::Load("/nonexistent/clip.ogg", error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// Clips come from files: damaged ones must give a clip or a reason, never a crash.
TEST(AudioClipTest, DamagedFilesAreRefusedOrDecodedButNeverCrash) {
  std::ifstream f(std::string(KELVO_SOURCE_DIR) + "/assets/audio/button_click.ogg", std::ios::binary);
  std::vector<uint8_t> ogg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Confirms that the file was really read; with no bytes the remainder by size in the first round
  // would divide by zero.
  ASSERT_GT(ogg.size(), 1000u);
  std::vector<uint8_t> wav = Wav(1, 2, 44100, 16, std::vector<uint8_t>(400, 0x11));
  // A fixed seed repeats the same damage on every run, so a failure can be reproduced. The
  // generator relies on unsigned arithmetic wrapping around.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const auto* original : {&ogg, &wav}) {
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bytes = *original;
      // Every third round also cuts the file to a length from 0 up to one byte short of the whole.
      if (round % 3 == 0) bytes.resize(next() % bytes.size());
      // Overwrites 1 to 8 bytes at random places. The check for empty matters after a cut to
      // length 0, where the remainder would divide by zero.
      for (int k = 0, flips = 1 + int(next() % 8); k < flips && !bytes.empty(); ++k) bytes[next() % bytes.size()] = uint8_t(next());
      // Tries both ways of loading on the same damaged bytes.
      for (AudioLoad how : {AudioLoad::Decompress, AudioLoad::Stream}) {
        std::string error;
        auto clip = AudioClip::Decode("damaged", bytes, error, how);
        if (!clip) {
          EXPECT_FALSE(error.empty());
          continue;
        }
        // Whatever is accepted must still be playable: mono or stereo, with a positive rate and at
        // least one sample.
        EXPECT_TRUE(clip->channels() == 1 || clip->channels() == 2);
        EXPECT_GT(clip->frequency(), 0);
        EXPECT_GT(clip->samples(), 0);
      }
    }
  }
}

// A clip takes its format and length from the Ogg pages without a decoder: they must be
// what the decoder finds.
TEST(AudioClipTest, TheLengthFromThePagesIsTheDecodersForEveryShippedSound) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KELVO_SOURCE_DIR) + "/assets/audio")) {
    if (entry.path().extension() != ".ogg") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    std::ifstream f(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    detail::VorbisDecoder::Format pages;
    // Probe reads only the container, while the decoder opened below finds the same facts on its
    // own; the two are then compared.
    ASSERT_TRUE(detail::VorbisDecoder::Probe(bytes.data(), bytes.size(), pages));
    detail::VorbisDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.Open(bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(pages.channels, decoder.channels());
    EXPECT_EQ(pages.frequency, decoder.frequency());
    EXPECT_EQ(pages.frames, decoder.frames());
  }
  // Without this an empty directory would pass, as the loop would check nothing.
  EXPECT_GT(files, 0);
}

TEST(AudioClipTest, DecodesOggVorbisAssets) {
  std::string error;
  auto clip = AudioClip::Load(std::string(KELVO_SOURCE_DIR) + "/assets/audio/music_menu.ogg", error);
  ASSERT_TRUE(clip) << error;
  // The clip is named after its file, without directory or extension.
  EXPECT_EQ(clip->name(), "music_menu");
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 44100);
  EXPECT_NEAR(clip->length(), 70.0f, 0.01f);
}

}  // namespace
}  // namespace kelvo
