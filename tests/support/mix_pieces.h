// The race mix as the game makes it, recorded (HeadlessGameOptions::recordAudio) and
// measured (mix_meter.h): its pieces played through the game's SoundManager and clips, and
// whole races. For the mix test and the mix benchmark.
#pragma once

#include <string>
#include <vector>

#include "tests/support/mix_meter.h"

namespace test_support {

struct MixPieces {
  std::vector<MixLevel> music;             // race music 1, 2, 3 at the racing volume (0.4)
  MixLevel victory;                        // the fanfare alone, over its length
  float victoryBodyRmsDb = -120;           // ... the loudness of its body
  std::vector<MixLevel> victoryOverMusic;  // the fanfare over race music 1, 2, 3
  // A damaging landing at full speed: the impact's damage and hit sounds over the engine
  // loop, the skid and the boost loop at their loudest and race music 3.
  MixLevel impact;
  // A wreck: the impact's sounds, the blast and the engine's switch-off (the race is over, the
  // engine loop stops) over the skid and race music 3.
  MixLevel wreck;
  // A flip's boost: the boost's start whoosh and its loop at one flip's volume (0.7) over the
  // engine loop at its loudest and race music 3, the worst of a few starts in the music.
  MixLevel boostedFlip;
  // Each effect alone at its loudest in a race: the engine loop (volume 1), the skid (1), the
  // boost loop (0.7), the boost's start whoosh, the damage and hit one-shots of a 60 m/s impact, the explosion.
  MixLevel engine, skid, boost, boostStart, damage, hit, explosion;
  MixLevel menu;  // the menu music at full volume with a button click on it
};
MixPieces MeasureMixPieces();

struct RecordedRace {
  bool finished = false, gameOver = false;
  float raceStart = 0;  // s into the recording where the race clock started (the first touch)
  float raceEnd = 0;    // s into the recording where the race finished or was lost
  MixLevel objectives;  // before the start: the objectives, the music at the menus' volume
  MixLevel race;        // from the start to the end of the race
  MixLevel results;     // the results that follow (the fanfare after a win)
};
// `scene` driven by the player model `policy` ("autopilot", "hold", ...) to its end and
// `afterSeconds` on, the whole run recorded.
RecordedRace RecordRace(const std::string& scene, const std::string& policy, float afterSeconds = 6.0f);

}  // namespace test_support
