/*
 * Plays the game's sounds through its real sound manager and measures what the audio system
 * recorded. MeasureMixPieces boots a tiny scene and stages one sound or blend after another,
 * clearing the recording before each so that a measurement from frame 0 covers that piece alone.
 * RecordRace instead keeps one unbroken recording of a driven race and cuts it at the frames where
 * the race started and ended. If booting fails or the audio system is absent, both return results
 * still at their defaults.
 */
#include "tests/support/mix_pieces.h"

#include <functional>
#include <memory>

#include "audio/sound_manager.h"
#include "content/cars/cars.h"
#include "data/data_manager.h"
#include "engine/audio/audio.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "tools/autopilot/player_models.h"

namespace test_support {

using namespace kelvo;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kRacingMusicVolume = 0.4f;  // the race interface's music volume while racing

// Two floats, left and right, make one frame.
size_t RecordedFrames(const AudioSystem& audio) { return audio.recording().size() / 2; }

}  // namespace

MixPieces MeasureMixPieces() {
  MixPieces out;
  HeadlessGame game("mix", {.scenes = false, .recordAudio = true});
  // The data object stays inactive until its car table is filled, so it is switched on with the
  // table in place.
  SceneManager::RegisterScene("Mix", [](SceneBuildContext&) {
    GameObject* dataObject = GameObject::Create("DataManager");
    dataObject->SetActive(false);
    content::FillCarTable(*dataObject->AddComponent<DataManager>());
    dataObject->SetActive(true);
    CreateSoundManager();
  });
  if (!game.Boot("Mix")) return out;
  AudioSystem* audio = AudioSystem::instance();
  SoundManager* sm = SoundManager::instance.get();
  DataManager* data = DataManager::instance.get();
  if (!audio || !sm || !data || !data->currentLevel) return out;
  // Rounds to the nearest frame, so a quotient just under a whole number loses none: 0.5 s is 30
  // frames.
  auto seconds = [&](float s) { game.Frames(int(s / kFrame + 0.5f), kFrame); };
  auto music = [&](int index) {  // race music 1..3, by the level that plays it
    sm->StopMusic();
    data->gameMode = 0;
    // Indices 1, 2 and 3 become levels 0, 10 and 20.
    data->currentLevel->levelIndex = (index - 1) * 10;
    sm->PlayGameMusic();
    sm->MusicVolume(kRacingMusicVolume);
    // The music plays for a second before the clear, which keeps its start and the volume change
    // out of the measurement.
    seconds(1.0f);
    audio->ClearRecording();
  };
  const float fanfare = sm->victory ? sm->victory->length() : 3.0f;

  for (int i = 1; i <= 3; ++i) {
    music(i);
    seconds(8.0f);
    out.music.push_back(MeasureMix(audio->recording(), 0, RecordedFrames(*audio)));
  }
  sm->StopMusic();
  seconds(0.5f);
  audio->ClearRecording();
  sm->PlayVictory();
  seconds(fanfare + 0.2f);
  out.victory = MeasureMix(audio->recording(), 0, RecordedFrames(*audio));
  out.victoryBodyRmsDb = BodyRmsDb(audio->recording(), 0, RecordedFrames(*audio));
  for (int i = 1; i <= 3; ++i) {
    music(i);
    sm->PlayVictory();
    seconds(fanfare);
    out.victoryOverMusic.push_back(MeasureMix(audio->recording(), 0, RecordedFrames(*audio)));
  }
  // The car's loops as loud as they go in a race, and a 60 m/s impact.
  auto impactSounds = [&] {
    // The divisors scale the speed to volumes of 1.2, 0.6 and 0.3, three one-shots started in the
    // same frame.
    sm->PlayCarDamage(60.0f / 50.0f);
    sm->PlayCarHit(60.0f / 100.0f);
    sm->PlayCarHit(60.0f / 200.0f);
  };
  music(3);
  sm->PlayEngineLoop(3.0f, 1.0f);
  sm->PlayCarSkid(1.0f);
  sm->PlayEngineBoostLoop(1.0f, 0.7f);
  seconds(0.5f);
  impactSounds();
  seconds(2.0f);
  out.impact = MeasureMix(audio->recording(), 0, RecordedFrames(*audio));
  // Ends the loops of the last blend, which would otherwise sound on into the next.
  sm->StopSfx();
  music(3);
  sm->PlayEngineLoop(3.0f, 1.0f);
  sm->PlayCarSkid(1.0f);
  seconds(0.5f);
  impactSounds();
  sm->PlayCarExplosion();
  sm->PlayEngineStop();
  seconds(3.0f);
  out.wreck = MeasureMix(audio->recording(), 0, RecordedFrames(*audio));
  // Each offset starts the boost at another point of the music, 1.5 to 2.25 s in, as peaks add up
  // differently there. The take with the highest peak is kept, whatever its RMS.
  for (float offset : {0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f}) {
    sm->StopSfx();
    music(3);
    sm->PlayEngineLoop(3.0f, 1.0f);
    seconds(0.5f + offset);
    sm->PlayEngineBoostStart();
    sm->PlayEngineBoostLoop(1.0f, 0.7f);
    seconds(1.5f);
    MixLevel level = MeasureMix(audio->recording(), 0, RecordedFrames(*audio));
    if (level.peakDb > out.boostedFlip.peakDb) out.boostedFlip = level;
  }

  auto alone = [&](const std::function<void()>& play, float length) {
    sm->StopMusic();
    sm->StopSfx();
    // Half a second for earlier sounds to die away before the recording is cleared.
    seconds(0.5f);
    audio->ClearRecording();
    play();
    seconds(length);
    MixLevel level = MeasureMix(audio->recording(), 0, RecordedFrames(*audio));
    sm->StopSfx();
    return level;
  };
  out.engine = alone([&] { sm->PlayEngineLoop(3.0f, 1.0f); }, 2.0f);
  out.skid = alone([&] { sm->PlayCarSkid(1.0f); }, 2.0f);
  out.boost = alone([&] { sm->PlayEngineBoostLoop(1.0f, 0.7f); }, 2.0f);
  out.boostStart = alone([&] { sm->PlayEngineBoostStart(); }, 2.0f);
  out.damage = alone([&] { sm->PlayCarDamage(60.0f / 50.0f); }, 2.0f);
  out.hit = alone([&] { sm->PlayCarHit(60.0f / 100.0f); }, 1.0f);
  out.explosion = alone([&] { sm->PlayCarExplosion(); }, 3.0f);
  sm->StopSfx();
  sm->StopMusic();
  // music() left the volume at 0.4.
  sm->MusicVolume(1.0f);
  sm->PlayMenuMusic();
  seconds(1.0f);
  audio->ClearRecording();
  for (int i = 0; i < 8; ++i) {
    sm->PlayButtonClick();
    seconds(0.5f);
  }
  out.menu = MeasureMix(audio->recording(), 0, RecordedFrames(*audio));
  return out;
}

RecordedRace RecordRace(const std::string& scene, const std::string& policy, float afterSeconds) {
  RecordedRace out;
  // The autopilot is added by hand below because the game's own options can't choose a player
  // policy.
  HeadlessGame game("mix-race", {.autopilot = false, .recordAudio = true});
  autopilot::AutopilotSystem::Options options;
  options.quitWhenDone = false;
  // An unknown policy name falls back to the plain autopilot.
  options.player.policy = autopilot::ParsePolicy(policy).value_or(autopilot::Policy::Autopilot);
  auto& pilot = static_cast<autopilot::AutopilotSystem&>(
      game.engine->AddSystem(std::make_unique<autopilot::AutopilotSystem>(options)));
  if (!game.Boot(scene)) return out;
  AudioSystem* audio = AudioSystem::instance();
  if (!audio) return out;
  size_t start = 0, end = 0;
  // Gives up after 9000 frames, 150 s of game time.
  for (int frame = 0; frame < 60 * 150 && !pilot.reported(); ++frame) {
    game.Frames(1, kFrame);
    GameManager* gm = HeadlessGame::race();
    // Zero means not reached yet, so each mark is set once, at the recording's length after the
    // frame that showed the change.
    if (!start && gm && gm->started) start = RecordedFrames(*audio);
    if (!end && gm && (gm->finished || gm->gameOver)) end = RecordedFrames(*audio);
  }
  game.Frames(int(afterSeconds / kFrame), kFrame);
  const size_t total = RecordedFrames(*audio);
  // A race that never ended counts as running to the end of the recording, which leaves the
  // results stretch empty at -120 dB.
  if (!end) end = total;
  out.finished = pilot.report().finished;
  out.gameOver = pilot.report().gameOver;
  out.raceStart = float(start) / float(AudioSystem::kMixRate);
  out.raceEnd = float(end) / float(AudioSystem::kMixRate);
  out.objectives = MeasureMix(audio->recording(), 0, start);
  out.race = MeasureMix(audio->recording(), start, end);
  out.results = MeasureMix(audio->recording(), end, total);
  return out;
}

}  // namespace test_support
