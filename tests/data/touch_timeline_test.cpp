// The touch timeline's wire form: a timeline comes back as it went, and anything that is
// not exactly one well-formed timeline within a finger's bounds is refused with its reason.
#include "data/touch_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/base64.h"

using namespace kelvo;

namespace {

TouchTimeline Sample() {
  TouchTimeline t;
  t.simulationVersion = 3;
  t.circuit = 2;
  t.car = 5;
  t.color = 4;
  t.steps = 3000;
  t.AddTouch(40);
  t.AddTouch(41);
  t.AddRestart(900);
  t.AddTouch(900);  // an event may share its step with the one before
  t.AddTouch(2999);
  return t;
}

TEST(TouchTimelineTest, ATimelineComesBackAsItWent) {
  for (const TouchTimeline& t : {TouchTimeline{}, Sample()}) {
    TimelineResult r = DecodeTouchTimeline(EncodeTouchTimeline(t));
    ASSERT_EQ(r.error, TimelineError::None) << TimelineErrorName(r.error);
    EXPECT_EQ(*r.timeline, t);
  }
  EXPECT_EQ(Sample().touchChanges(), 4u);
  // Small: a two-lap race of a few hundred flips posts a few hundred bytes.
  EXPECT_LT(WriteTouchTimeline(Sample()).size(), 24u);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(TouchTimelineTest, MalformedTimelinesAreRefusedWithTheirReason) {
  // Header, then version, circuit, car, colour, steps, count, events.
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
    TimelineError want;
  };
  const std::vector<Bad> table = {
      {"empty", {}, TimelineError::BadHeader},
      {"another format", Bytes({'K', 'T', 2, 1, 0, 0, 0, 10, 0}), TimelineError::BadHeader},
      {"cut in the header", Bytes({'K', 'T', 1, 1, 0, 0}), TimelineError::Truncated},
      {"cut in the events", Bytes({'K', 'T', 1, 1, 0, 0, 0, 10, 2, 4}), TimelineError::Truncated},
      {"a byte after the end", Bytes({'K', 'T', 1, 1, 0, 0, 0, 10, 0, 0}), TimelineError::TrailingBytes},
      {"an overlong varint", Bytes({'K', 'T', 1, 0x81, 0x00, 0, 0, 0, 10, 0}), TimelineError::BadValue},
      {"a car past 32 bits", Bytes({'K', 'T', 1, 1, 0, 0xff, 0xff, 0xff, 0xff, 0x0f, 0, 10, 0}),
       TimelineError::BadValue},
      {"an event past the steps covered", Bytes({'K', 'T', 1, 1, 0, 0, 0, 10, 1, 22}), TimelineError::PastTheEnd},
      // 15 min and one step.
      {"longer than a race", Bytes({'K', 'T', 1, 1, 0, 0, 0, 0xc9, 0xdf, 0x02, 0}), TimelineError::TooLong},
      // 1 s (50 steps) allows 20 flips and 4 of slack: 25 is one too many, and a huge count
      // is refused before anything is read or reserved.
      {"a count no finger makes", Bytes({'K', 'T', 1, 1, 0, 0, 0, 50, 0xff, 0xff, 0xff, 0xff, 0x0f}),
       TimelineError::TooManyChanges},
  };
  for (const Bad& b : table) {
    SCOPED_TRACE(b.what);
    TimelineResult r = ReadTouchTimeline(b.bytes);
    EXPECT_FALSE(r.timeline);
    EXPECT_EQ(r.error, b.want) << TimelineErrorName(r.error);
  }
  EXPECT_EQ(DecodeTouchTimeline("not base64!").error, TimelineError::NotBase64);
}

TEST(TouchTimelineTest, AFingerIsAllowedItsFlipsPerSecondAndNotOneMore) {
  TouchTimeline t;
  t.steps = 50;  // one second
  for (uint32_t i = 0; i < 24; ++i) t.AddTouch(i * 2);
  EXPECT_EQ(DecodeTouchTimeline(EncodeTouchTimeline(t)).error, TimelineError::None);
  t.AddTouch(49);
  EXPECT_EQ(DecodeTouchTimeline(EncodeTouchTimeline(t)).error, TimelineError::TooManyChanges);
  // The service's cap on the field holds the longest timeline a finger can make.
  TouchTimeline longest;
  longest.steps = kMaxTimelineSteps;
  for (uint32_t i = 0; longest.touchChanges() < kMaxTimelineSteps * kTimelineStepSeconds * kMaxTouchChangesPerSecond; ++i)
    longest.AddTouch(i * 2);
  EXPECT_EQ(DecodeTouchTimeline(EncodeTouchTimeline(longest)).error, TimelineError::None);
  EXPECT_LE(EncodeTouchTimeline(longest).size(), MaxTouchTimelineTextBytes());
}

}  // namespace
