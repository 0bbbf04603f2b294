// The race mix as the game makes it, on the recording output with the game's own clips: the
// victory fanfare sits level with (or a little above) each race music at the racing volume,
// and nothing the race plays piles up to the top of the scale: the fanfare over the music,
// a damaging landing at full speed, a wreck, a flip's boost, and whole recorded
// races (a win with its fanfare on each music, a win with a boosted flip, a run of crashes and
// respawns, a wreck) keep under -1 dBFS.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/mix_pieces.h"

using namespace test_support;

namespace {

constexpr float kCeilingDb = -1.0f;  // the mix's peak stays under this

TEST(RaceMix, TheFanfareSitsWithTheMusicAndNothingPilesUpToTheTop) {
  const MixPieces p = MeasureMixPieces();
  ASSERT_EQ(p.music.size(), 3u);
  ASSERT_EQ(p.victoryOverMusic.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("race music " + std::to_string(i + 1));
    ASSERT_GT(p.music[i].rmsDb, -40.0f) << "the music plays";
    const float fanfareOverMusic = p.victoryBodyRmsDb - p.music[i].rmsDb;
    EXPECT_GE(fanfareOverMusic, -1.0f) << "dB: the fanfare is lost under the music";
    EXPECT_LE(fanfareOverMusic, 3.0f) << "dB: the fanfare blares over the music";
    EXPECT_LT(p.victoryOverMusic[i].peakDb, kCeilingDb);
  }
  EXPECT_LT(p.impact.peakDb, kCeilingDb) << "a damaging landing at full speed";
  EXPECT_LT(p.wreck.peakDb, kCeilingDb) << "a wreck";
  EXPECT_LT(p.boostedFlip.peakDb, kCeilingDb) << "a flip's boost over the engine";
  EXPECT_GT(p.explosion.rmsDb, p.music[2].rmsDb - 3.0f) << "the blast is heard over the music";
}

struct MixRun {
  const char* scene;
  const char* policy;
  bool finishes;
};

class RecordedRaceMix : public ::testing::TestWithParam<MixRun> {};

TEST_P(RecordedRaceMix, PeaksUnderTheCeilingFromTheStartToTheResults) {
  const MixRun& run = GetParam();
  RecordedRace r = RecordRace(std::string("Levels/") + run.scene, run.policy);
  ASSERT_EQ(r.finished, run.finishes);
  ASSERT_GT(r.raceEnd, r.raceStart + 5.0f);
  EXPECT_LT(r.race.peakDb, kCeilingDb) << "racing";
  EXPECT_LT(r.results.peakDb, kCeilingDb) << (run.finishes ? "the results with the fanfare" : "the game-over screen") << " at " << r.results.peakAt;
  EXPECT_GT(r.race.rmsDb, -30.0f) << "the race is heard";
}

// A win on each of the three race musics, a win with a boosted flip over the big jump,
// crashes and respawns, and a wreck.
INSTANTIATE_TEST_SUITE_P(Races, RecordedRaceMix,
                         ::testing::Values(MixRun{"Level3", "autopilot", true}, MixRun{"Level14", "autopilot", true},
                                           MixRun{"Level25", "autopilot", true}, MixRun{"Level5", "autopilot", true},
                                           MixRun{"Level2", "hold", true},
                                           MixRun{"Level25", "hold", false}),
                         [](const ::testing::TestParamInfo<MixRun>& info) {
                           return std::string(info.param.scene) + "_" + info.param.policy;
                         });

}  // namespace
