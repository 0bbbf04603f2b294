// SoundManager: the game's music and sound effects on five audio sources.
//
// A process-wide singleton (`instance`): the first one survives scene loads, a later
// duplicate destroys its own object. Menus, HUDs and the car call it through `instance`;
// it calls nobody but the audio sources. Every operation obeys the player's switches in
// DataManager.instance.playerData: `music` gates the music, `sfx` everything else (see
// each method); with no DataManager both gates are closed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace kelvo {

class GameObject;

// The race mix: one-shot volume scales, measured on the recorded mix (bench mix_levels) with
// the clips as they are mastered. Racing, the music plays at 0.4 with its body at about
// -19 dBFS RMS; the fanfare sits level with it. Impacts, the wreck and the finish stand out
// over the engine and the music: where they pile up (a wreck over the skid and the music, a
// damaging landing at full speed over the loops) the output limiter (engine/audio/limiter.h)
// holds the mix under -1.5 dBFS, so they play near full scale.
struct SoundMixLevels {
  float hit = 0.9f;      // x the caller's volume (at most 1)
  float damage = 0.8f;   // x the caller's volume (at most 1)
  float explosion = 1.0f;
  float victory = 0.8f;
  float finish = 0.8f;  // the voice at the finish line, over the engine's switch-off
  float coin = 0.45f;
  // The boost's whoosh lands over the engine and the boost loop at once (and often a hard
  // landing after a flip), so it plays well under full scale.
  float boostStart = 0.5f;
  float boostLoop = 0.8f;  // x the caller's volume (at most 1: two flips' boost is no louder)
};

class SoundManager : public Behaviour {
 public:
  static Ref<SoundManager> instance;

  // ---- scene data ----
  std::vector<std::shared_ptr<AudioClip>> musicList;  // 0 menu; 1, 2, 3 race music
  // Loads musicList[i] again when it is to play but was missing at start (the browser build
  // fetches the race music once the menu is live). Empty: no second try.
  std::function<std::shared_ptr<AudioClip>(size_t)> loadMusic;
  std::shared_ptr<AudioClip> engineRun;         // engine loop
  std::shared_ptr<AudioClip> engineStop;        // one-shot
  std::shared_ptr<AudioClip> engineStart;       // one-shot
  std::shared_ptr<AudioClip> engineBoostStart;  // one-shot
  std::shared_ptr<AudioClip> engineBoostRun;    // boost loop
  std::shared_ptr<AudioClip> buttonClick;
  std::shared_ptr<AudioClip> carHit;
  std::shared_ptr<AudioClip> carDamage;
  std::shared_ptr<AudioClip> carExplosion;
  std::shared_ptr<AudioClip> carSkid;  // not read: the skid source carries its own clip
  std::shared_ptr<AudioClip> welcome;
  std::shared_ptr<AudioClip> welldone;
  std::shared_ptr<AudioClip> victory;
  std::shared_ptr<AudioClip> coinPickup;  // a short bright chime (made by CoinPickupClip at the first coin)
  Ref<AudioSource> engineSource;
  Ref<AudioSource> skidSource;
  Ref<AudioSource> boostSource;
  Ref<AudioSource> sfxSource;
  Ref<AudioSource> musicSource;

  void Awake() override;
  void OnDestroy() override;

  // ---- effects (gate: sfx) ----
  void PlayButtonClick();                               // one-shot buttonClick on sfxSource
  void PlayEngineStart();                               // one-shot engineStart on engineSource
  void PlayEngineLoop(float pitch, float volume);      // engineRun looping on engineSource; pitch and volume every call
  void PlayEngineStop();                                // also needs engineSource playing: stop it, one-shot engineStop
  void PlayEngineBoostLoop(float pitch, float volume);  // engineBoostRun looping at min(volume, 1) x kMix.boostLoop; pitch unused
  void PlayEngineBoostStart();                          // one-shot engineBoostStart on sfxSource at kMix.boostStart
  void StopEngineBoost();                               // also needs boostSource playing
  void PlayCarSkid(float volume);                       // skid volume; plays it if not playing
  void StopCarSkid();                                   // also needs skidSource playing: pauses it
  void PlayWelcome();                                   // one-shots on sfxSource at volume 1,
  void PlayCarHit(float volume);                        //   the given volume, ...
  void PlayCarDamage(float volume);
  void PlayCarExplosion();
  void PlayVictory();  // at kMix.victory
  void PlayWellDone();
  void PlayFinish();   // one-shot welldone on sfxSource at kMix.finish, as the car crosses the line
  void PlayCoin();     // one-shot coinPickup on sfxSource, when a coin is collected

  static constexpr SoundMixLevels kMix{};

  // ---- ungated ----
  void PauseSfx();  // pause engine, boost, skid, sfx sources, in that order
  void StopSfx();   // stop the same four, in that order
  void StopMusic();
  void MusicVolume(float volume);  // the HUDs use 0.4 while racing and 0.2 while paused
  // The player's levels from the options (0..1): every music volume above and every effect
  // is scaled by them. With `vibration`, crashes and hard landings rumble a pad or a phone.
  float effectsLevel = 1.0f;
  bool vibration = true;
  void SetMusicLevel(float level);
  float musicLevel() const { return musicLevel_; }

  // ---- music (gate: music) ----
  void PlayMenuMusic();  // musicList[0], unless it is already playing
  void PlayGameMusic();  // the current level's or circuit's music, unless already playing

  // The musicList index of the race music: game mode 0 by the level's look (hills 1, canyon
  // 2, snow 3; the order of track::kTrackLooks; anything else 1), any other mode by circuit
  // id (0-9 through a fixed table, any other id: 0).
  static int GameMusicIndex(int gameMode, const std::string& look, int circuitId);

 private:
  float musicLevel_ = 1.0f;
  float musicVolume_ = 1.0f;  // the last MusicVolume asked for
  bool SfxOn() const;
  static float Loudness(float volume);
  bool MusicOn() const;
  void PlayLooping(AudioSource& source, const std::shared_ptr<AudioClip>& clip);
  void OneShot(const Ref<AudioSource>& source, const std::shared_ptr<AudioClip>& clip, float volumeScale = 1.0f);
};

// Builds the SoundManager object as the game's scenes hold it: the manager with its five
// sources on child objects ("Music", "Engine", "Boost", "Skid" with its own looping skid
// clip, "Sfx") and every clip loaded from the folder `audioDir`, by default from audio/ of
// the game's data (engine/platform/data_files.h). A missing clip is logged and left empty;
// the game plays on without it.
// The coin pickup: two quick rising bell tones, 0.3 s, mono 44.1 kHz.
std::shared_ptr<AudioClip> CoinPickupClip();
GameObject* CreateSoundManager(const std::string& audioDir = "");

}  // namespace kelvo
