#include "audio/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "data/data_manager.h"
#include "engine/core/engine.h"
#include "engine/core/gameobject.h"
#include "engine/core/log.h"
#include "engine/core/singleton.h"
#include "track/track_layout.h"

namespace kelvo {

Ref<SoundManager> SoundManager::instance;

namespace {

// Music index of circuits 0..9.
constexpr int kCircuitMusic[10] = {2, 1, 3, 3, 1, 2, 3, 2, 1, 2};

// Looked up afresh on each call, so a changed switch counts from the next sound request. The
// pointer reaches into the DataManager, so use it at once and don't store it.
const PlayerData* PlayerSwitches() {
  DataManager* data = DataManager::instance.get();
  return data ? &data->playerData : nullptr;
}

}  // namespace

void SoundManager::Awake() { ClaimSingleton(instance, *this); }

void SoundManager::OnDestroy() {
  // A duplicate being destroyed must not clear the reference to the manager that holds the slot,
  // hence the identity test.
  if (instance.get() == this) instance.reset();
}

bool SoundManager::SfxOn() const {
  const PlayerData* p = PlayerSwitches();
  return p && p->sfx;
}

bool SoundManager::MusicOn() const {
  const PlayerData* p = PlayerSwitches();
  return p && p->music;
}

// Replaces whatever clip the source held and leaves its volume and pitch as they were; callers
// that need other levels set them afterwards.
void SoundManager::PlayLooping(AudioSource& source, const std::shared_ptr<AudioClip>& clip) {
  source.clip = clip;
  source.loop = true;
  source.Play();
}

// An impact's volume grows with its speed without bound; past 1 the clip would only clip
// against the mix level set for it.
float SoundManager::Loudness(float volume) { return std::clamp(volume, 0.0f, 1.0f); }

void SoundManager::OneShot(const Ref<AudioSource>& source, const std::shared_ptr<AudioClip>& clip, float volumeScale) {
  if (AudioSource* s = source.get()) s->PlayOneShot(clip, volumeScale * effectsLevel);
}

// ---- effects ----

void SoundManager::PlayButtonClick() {
  if (SfxOn()) OneShot(sfxSource, buttonClick);
}

void SoundManager::PlayEngineStart() {
  if (SfxOn()) OneShot(engineSource, engineStart);
}

void SoundManager::PlayEngineLoop(float pitch, float volume) {
  AudioSource* s = engineSource.get();
  if (!SfxOn() || !s) return;
  if (!s->isPlaying()) PlayLooping(*s, engineRun);
  s->pitch = pitch;
  s->volume = volume * effectsLevel;
}

void SoundManager::PlayEngineStop() {
  AudioSource* s = engineSource.get();
  if (!SfxOn() || !s || !s->isPlaying()) return;
  s->Stop();
  // Goes to sfxSource because engineSource has just been stopped, and its volume still holds the
  // last value given to the loop.
  OneShot(sfxSource, engineStop);
}

void SoundManager::PlayEngineBoostLoop(float /*pitch: the boost keeps its own pitch*/, float volume) {
  AudioSource* s = boostSource.get();
  if (!SfxOn() || !s) return;
  if (!s->isPlaying()) PlayLooping(*s, engineBoostRun);
  s->volume = Loudness(volume) * kMix.boostLoop * effectsLevel;
}

void SoundManager::PlayEngineBoostStart() {
  if (SfxOn()) OneShot(sfxSource, engineBoostStart, kMix.boostStart);
}

void SoundManager::StopEngineBoost() {
  AudioSource* s = boostSource.get();
  if (SfxOn() && s && s->isPlaying()) s->Stop();
}

void SoundManager::PlayCarSkid(float volume) {
  AudioSource* s = skidSource.get();
  if (!SfxOn() || !s) return;
  s->volume = volume * effectsLevel;
  if (!s->isPlaying()) s->Play();
}

void SoundManager::StopCarSkid() {
  AudioSource* s = skidSource.get();
  if (SfxOn() && s && s->isPlaying()) s->Pause();
}

void SoundManager::PlayWelcome() {
  if (SfxOn()) OneShot(sfxSource, welcome, 1.0f);
}

void SoundManager::PlayCarHit(float volume) {
  if (SfxOn()) OneShot(sfxSource, carHit, Loudness(volume) * kMix.hit);
  // A knock or a hard landing: a short rumble, as hard as it sounds.
  if (vibration) kelvo::Application::Vibrate(0.3f + 0.5f * Loudness(volume), 0.12f);
}

void SoundManager::PlayCarDamage(float volume) {
  if (SfxOn()) OneShot(sfxSource, carDamage, Loudness(volume) * kMix.damage);
  if (vibration) kelvo::Application::Vibrate(0.5f + 0.5f * Loudness(volume), 0.25f);
}

void SoundManager::PlayCarExplosion() {
  if (SfxOn()) OneShot(sfxSource, carExplosion, kMix.explosion);
}

void SoundManager::PlayVictory() {
  if (SfxOn()) OneShot(sfxSource, victory, kMix.victory);
}

void SoundManager::PlayCoin() {
  if (!SfxOn()) return;
  // Made at the first coin, not with the manager: a start of the game (or a headless race
  // with its sound off) need not synthesise it.
  if (!coinPickup) coinPickup = CoinPickupClip();
  OneShot(sfxSource, coinPickup, kMix.coin);
}

void SoundManager::PlayFinish() {
  if (SfxOn()) OneShot(sfxSource, welldone, kMix.finish);
}

void SoundManager::PlayWellDone() {
  if (SfxOn()) OneShot(sfxSource, welldone, 1.0f);
}

// ---- ungated ----

void SoundManager::PauseSfx() {
  for (const Ref<AudioSource>* r : {&engineSource, &boostSource, &skidSource, &sfxSource})
    if (AudioSource* s = r->get()) s->Pause();
}

void SoundManager::StopSfx() {
  // The sfx switch is not consulted, so this also silences loops that were started before the
  // player turned effects off.
  for (const Ref<AudioSource>* r : {&engineSource, &boostSource, &skidSource, &sfxSource})
    if (AudioSource* s = r->get()) s->Stop();
}

void SoundManager::StopMusic() {
  if (AudioSource* s = musicSource.get()) s->Stop();
}

void SoundManager::SetMusicLevel(float level) {
  musicLevel_ = std::clamp(level, 0.0f, 1.0f);
  MusicVolume(musicVolume_);
}

void SoundManager::MusicVolume(float volume) {
  musicVolume_ = volume;
  if (AudioSource* s = musicSource.get()) s->volume = volume * musicLevel_;
}

// ---- music ----

int SoundManager::GameMusicIndex(int gameMode, const std::string& look, int circuitId) {
  if (gameMode == 0) {
    for (size_t i = 0; i < std::size(track::kTrackLooks); ++i)
      if (look == track::kTrackLooks[i]) return int(i) + 1;
    return 1;
  }
  return circuitId >= 0 && circuitId < 10 ? kCircuitMusic[circuitId] : 0;
}

void SoundManager::PlayMenuMusic() {
  AudioSource* s = musicSource.get();
  if (!MusicOn() || !s || musicList.empty()) return;
  if (!musicList[0] && loadMusic) musicList[0] = loadMusic(0);
  if (s->isPlaying() && s->clip == musicList[0]) return;
  PlayLooping(*s, musicList[0]);
}

void SoundManager::PlayGameMusic() {
  AudioSource* s = musicSource.get();
  if (!MusicOn() || !s) return;
  const DataManager& data = *DataManager::instance;
  const std::string look = data.currentLevel ? data.currentLevel->look : std::string(track::kTrackLooks[0]);
  int index = GameMusicIndex(data.gameMode, look, data.currentCircuit.circuitid);
  if (size_t(index) >= musicList.size()) {
    KLOG_WARN("SoundManager: no music at index %d (the list has %zu)", index, musicList.size());
    return;
  }
  if (!musicList[size_t(index)] && loadMusic) musicList[size_t(index)] = loadMusic(size_t(index));
  if (s->isPlaying() && s->clip == musicList[size_t(index)]) return;
  PlayLooping(*s, musicList[size_t(index)]);
}

// ---- set-up ----

std::shared_ptr<AudioClip> CoinPickupClip() {
  // Synthesised in code, so the coin sound needs no file. Tones are added into one buffer of 13230
  // samples, letting the first ring on under the second.
  constexpr int kRate = 44100;
  constexpr float kPi = 3.14159265f;
  const int n = int(0.3f * kRate);
  std::vector<float> samples(size_t(n), 0.0f);
  // B5 then E6, each a bell: a sine with a fifth of its octave, fast attack, quick decay.
  struct Tone {
    float start, hz;
  } tones[] = {{0.0f, 987.77f}, {0.07f, 1318.51f}};
  for (const Tone& tone : tones)
    for (int i = int(tone.start * kRate); i < n; ++i) {
      // Time since this tone's own start, so each gets its full attack and decay; the second
      // begins at sample 3087.
      float t = float(i) / kRate - tone.start;
      // Rises linearly over 4 ms, about 176 samples, to avoid a click, while the decay brings the
      // first tone to about 1.5% by the end of the clip.
      float env = std::min(1.0f, t / 0.004f) * std::exp(-t * 14.0f);
      float w = 2 * kPi * tone.hz * t;
      samples[size_t(i)] += 0.45f * env * (std::sin(w) + 0.25f * std::sin(2 * w));
    }
  return AudioClip::FromFloat("coin_pickup", samples, 1, kRate);
}

GameObject* CreateSoundManager(const std::string& audioDir) {
  GameObject* root = GameObject::Create("SoundManager");
  // Built inactive so that the manager wakes with its fields already set.
  root->SetActive(false);
  auto load = [audioDir](const char* name, AudioLoad how = AudioLoad::Decompress) -> std::shared_ptr<AudioClip> {
    std::string error;
    std::string file = std::string(name) + ".ogg";
    auto clip = audioDir.empty() ? AudioClip::LoadData("audio/" + file, error, how)
                                 : AudioClip::Load(audioDir + "/" + file, error, how);
    if (!clip) KLOG_WARN("SoundManager: %s; playing on without it", error.c_str());
    return clip;
  };
  auto source = [&](const char* name) {
    GameObject* child = GameObject::Create(name, &root->transform());
    return Ref<AudioSource>(child->AddComponent<AudioSource>());
  };
  auto* m = root->AddComponent<SoundManager>();
  // The tracks stream: decoded they would take over 10 MB each.
  static constexpr const char* kMusic[] = {"music_menu", "music_race1", "music_race2", "music_race3"};
  for (const char* name : kMusic) m->musicList.push_back(load(name, AudioLoad::Stream));
  m->loadMusic = [load](size_t i) { return i < std::size(kMusic) ? load(kMusic[i], AudioLoad::Stream) : nullptr; };
  m->engineRun = load("engine_run");
  m->engineStop = load("engine_stop");
  m->engineStart = load("engine_start");
  m->engineBoostStart = load("engine_boost_start");
  m->engineBoostRun = load("engine_boost_run");
  m->buttonClick = load("button_click");
  m->carHit = load("car_hit");
  m->carDamage = load("car_damage");
  m->carExplosion = load("car_explosion");
  m->carSkid = load("car_skid");
  m->welcome = load("welcome");
  m->welldone = load("welldone");
  m->victory = load("victory");
  m->musicSource = source("Music");
  m->engineSource = source("Engine");
  m->boostSource = source("Boost");
  m->skidSource = source("Skid");
  m->sfxSource = source("Sfx");
  m->skidSource->clip = m->carSkid;
  m->skidSource->loop = true;
  root->SetActive(true);
  return root;
}

}  // namespace kelvo
