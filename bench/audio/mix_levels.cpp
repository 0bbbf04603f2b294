// mix_levels [--races] [SCENE[:POLICY] ...]
//   The race mix measured on the recording output, in dBFS. First its pieces through the
//   game's SoundManager and clips: each race music at the racing volume, the victory fanfare
//   alone and over each music, a damaging landing at full speed and a wreck (the impact's
//   sounds and the blast at once over the car's loops and the music), each effect alone. Then whole races (with --races, or the
//   scenes given: "Level20:hold"), the race and the results with the fanfare. Markdown.
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "audio/sound_manager.h"
#include "engine/audio/audio.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "tests/support/mix_meter.h"
#include "tests/support/mix_pieces.h"

using namespace test_support;
using namespace kelvo;

namespace {

void Pieces() {
  MixPieces pieces = MeasureMixPieces();
  std::printf("| piece | peak dBFS | RMS dBFS |\n|---|---|---|\n");
  for (size_t i = 0; i < pieces.music.size(); ++i)
    std::printf("| race music %zu at the racing volume | %.1f | %.1f |\n", i + 1, double(pieces.music[i].peakDb),
                double(pieces.music[i].rmsDb));
  std::printf("| victory fanfare alone (body RMS) | %.1f | %.1f |\n", double(pieces.victory.peakDb),
              double(pieces.victoryBodyRmsDb));
  for (size_t i = 0; i < pieces.victoryOverMusic.size(); ++i)
    std::printf("| fanfare over race music %zu | %.1f | %.1f |\n", i + 1, double(pieces.victoryOverMusic[i].peakDb),
                double(pieces.victoryOverMusic[i].rmsDb));
  std::printf("| damaging landing at full speed (impact over engine, skid, boost, music 3) | %.1f | %.1f |\n",
              double(pieces.impact.peakDb), double(pieces.impact.rmsDb));
  std::printf("| wreck (impact, blast, engine off, over skid and music 3) | %.1f | %.1f |\n", double(pieces.wreck.peakDb),
              double(pieces.wreck.rmsDb));
  std::printf("| a flip's boost (boost start and loop 0.7 over engine and music 3, worst start) | %.1f | %.1f |\n",
              double(pieces.boostedFlip.peakDb), double(pieces.boostedFlip.rmsDb));
  const std::pair<const char*, const MixLevel*> alone[] = {
      {"engine loop at volume 1", &pieces.engine}, {"skid at volume 1", &pieces.skid},
      {"boost loop given 0.7 (one flip)", &pieces.boost},
      {"boost start", &pieces.boostStart}, {"damage of a 60 m/s impact", &pieces.damage},
      {"hit of a 60 m/s impact", &pieces.hit},     {"explosion", &pieces.explosion},
      {"menu music at volume 1 with button clicks", &pieces.menu}};
  for (const auto& [name, level] : alone)
    std::printf("| %s | %.1f | %.1f |\n", name, double(level->peakDb), double(level->rmsDb));
}

void Race(const std::string& arg) {
  std::string scene = arg, policy = "autopilot";
  if (size_t colon = arg.find(':'); colon != std::string::npos) scene = arg.substr(0, colon), policy = arg.substr(colon + 1);
  RecordedRace r = RecordRace("Levels/" + scene, policy);
  std::printf("| %s (%s) | %.1f | %.1f - %.1f s | %.1f (at %.2f s) / %.1f | %.1f / %.1f |\n", scene.c_str(),
              policy.c_str(), double(r.objectives.peakDb), double(r.raceStart), double(r.raceEnd), double(r.race.peakDb),
              double(r.raceStart + r.race.peakAt), double(r.race.rmsDb), double(r.results.peakDb), double(r.results.rmsDb));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> races;
  bool defaults = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--races") defaults = true;
    else races.push_back(a);
  }
  if (defaults) races = {"Level3", "Level14", "Level25", "Level5", "Level2:hold", "Level20:hold"};
  Pieces();
  if (races.empty()) return 0;
  std::printf("\n| race | objectives peak | race | race peak (s into the recording) / RMS | results (fanfare) peak / RMS |\n|---|---|---|---|---|\n");
  for (const std::string& r : races) Race(r);
  return 0;
}
