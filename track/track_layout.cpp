// Level files: parsing and the centre-line layout.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "track/track_layout.h"
#include "track/track_rules.h"

using namespace kelvo;

namespace track {

namespace {

// Turns level text into a checked road centre line in two stages. ParseTrack tests each line by
// itself and collects settings and segments in a TrackSpec. LayOutTrack then walks those segments
// in file order, moving one running sample along the road and storing a copy at each step.
// Checkpoints, gaps and the finish are kept as indexes into that sample list, which
// CheckDriveRules reads once the walk is complete. Both stages stop at the first problem,
// returning nothing and leaving the reason in `error`.
constexpr float kSampleStep = 1.0f;  // m between centre-line samples
constexpr float kRunUp = 12.0f;      // m of level road behind a level's start line

// The whole word must be used up, so "12m" fails. strtof also accepts "nan" and "inf" and gives
// infinity on overflow; isfinite turns those away.
bool ParseFloat(const std::string& word, float& out) {
  char* end = nullptr;
  out = std::strtof(word.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

}  // namespace

int LevelNumber(const std::string& name) {
  const std::string prefix = "Level";
  if (name.rfind(prefix, 0) != 0) return 0;
  const std::string digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 6 || digits[0] == '0') return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return std::atoi(digits.c_str());
}

// Unit length at any pitch, because cos(pitch) shortens the horizontal part as sin(pitch) lifts
// it. Yaw 0 on the level gives (0, 0, 1), yaw 90 gives (1, 0, 0).
Vector3 TrackSample::forward() const {
  float yaw = yawDeg * Mathf::Deg2Rad, pitch = pitchDeg * Mathf::Deg2Rad;
  return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// Tilts right() downwards by the bank: at 30 degrees the vector goes 0.87 sideways and 0.5 down. A
// negative bank raises the right edge.
Vector3 TrackSample::across() const {
  float bank = bankDeg * Mathf::Deg2Rad;
  return right() * std::cos(bank) + Vector3(0.0f, -std::sin(bank), 0.0f);
}

Vector3 TrackSample::right() const {
  float yaw = yawDeg * Mathf::Deg2Rad;
  return {std::cos(yaw), 0.0f, -std::sin(yaw)};
}

std::optional<TrackSpec> ParseTrack(const std::string& text, std::string& error) {
  TrackSpec spec;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  auto fail = [&](const std::string& message) {
    error = "line " + std::to_string(lineNo) + ": " + message;
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    const std::string& key = w[0];
    std::vector<float> v;
    size_t firstNumber = (key == "curve") ? 2 : (key == "checkpoint" || key == "look" ? w.size() : 1);
    for (size_t i = firstNumber; i < w.size(); ++i) {
      float f;
      if (!ParseFloat(w[i], f)) return fail("\"" + w[i] + "\" is not a number");
      v.push_back(f);
    }
    auto need = [&](size_t lo, size_t hi) { return v.size() >= lo && v.size() <= hi; };
    auto positive = [&](float f) { return f > 0.0f && f < 10000.0f; };
    TrackSegment seg;
    seg.line = lineNo;
    if (key == "objective") {
      if (!need(3, 3) || !positive(v[0]) || !(v[1] >= 0 && v[1] <= 100) || v[2] < 0 || v[2] != std::floor(v[2]))
        return fail("objective wants a time > 0 s, a damage from 0 to 100 % and a whole star count >= 0");
      if (spec.objective) return fail("a track states its objective once");
      spec.objective = TrackObjective{v[0], v[1], v[2]};
      continue;
    } else if (key == "look") {
      const bool known = w.size() == 2 && std::find(std::begin(kTrackLooks), std::end(kTrackLooks), w[1]) != std::end(kTrackLooks);
      if (!known) return fail("look wants one of hills, canyon, snow");
      spec.look = w[1];
      continue;
    } else if (key == "width") {
      if (!need(1, 1) || !(v[0] >= 3 && v[0] <= 40)) return fail("width wants one value from 3 to 40 m");
      spec.roadWidth = v[0];
      continue;
    } else if (key == "terrain") {
      if (!need(1, 1) || !(v[0] >= 0 && v[0] <= 200)) return fail("terrain wants one value from 0 to 200 m");
      spec.terrainWidth = v[0];
      continue;
    } else if (key == "closed") {
      if (!need(0, 0)) return fail("closed takes no value");
      spec.closed = true;
      continue;
    } else if (key == "coins") {
      if (!need(2, 2) || v[0] < 0 || v[1] < 1 || v[0] != std::floor(v[0]) || v[1] != std::floor(v[1]))
        return fail("coins wants a whole count >= 0 and a whole cluster size >= 1");
      spec.coins = int(v[0]);
      spec.coinCluster = int(v[1]);
      continue;
    } else if (key == "straight") {
      if (!need(1, 1) || !positive(v[0])) return fail("straight wants a length > 0");
      seg.kind = TrackSegment::Kind::Straight;
      seg.length = v[0];
    } else if (key == "slope" || key == "kicker") {
      if (!need(2, 2) || !positive(v[0]) || std::fabs(v[1]) > 60)
        return fail(key + " wants a length > 0 and a pitch within +-60 degrees");
      seg.kind = key == "slope" ? TrackSegment::Kind::Slope : TrackSegment::Kind::Kicker;
      seg.length = v[0];
      seg.angle = v[1];
    } else if (key == "curve") {
      if (w.size() < 2 || (w[1] != "left" && w[1] != "right")) return fail("curve wants left or right");
      if (!need(2, 3) || !positive(v[0]) || !(v[1] > 0 && v[1] <= 360))
        return fail("curve wants a radius > 0 and a turn from 0 to 360 degrees");
      if (v.size() == 3 && !(v[2] >= 0 && v[2] <= 30)) return fail("curve wants a bank from 0 to 30 degrees");
      seg.kind = TrackSegment::Kind::Curve;
      seg.length = v[0];
      seg.angle = w[1] == "right" ? v[1] : -v[1];
      seg.bank = v.size() == 3 ? (w[1] == "right" ? v[2] : -v[2]) : 0.0f;
    } else if (key == "gap") {
      if (!need(1, 3) || !positive(v[0]) || (v.size() == 3 && std::fabs(v[2]) > 60))
        return fail("gap wants a length > 0, then optionally a drop and a landing pitch within +-60 degrees");
      seg.kind = TrackSegment::Kind::Gap;
      seg.length = v[0];
      seg.height = v.size() > 1 ? v[1] : 0.0f;
      seg.angle = v.size() > 2 ? v[2] : 0.0f;
    } else if (key == "drop") {
      if (!need(2, 2) || !positive(v[0]) || std::fabs(v[1]) > v[0]) return fail("drop wants a length > 0 and a height no greater than it");
      seg.kind = TrackSegment::Kind::Drop;
      seg.length = v[0];
      seg.height = v[1];
    } else if (key == "checkpoint") {
      if (w.size() > 2 || (w.size() == 2 && w[1] != "final")) return fail("checkpoint takes only the word final");
      seg.kind = TrackSegment::Kind::Checkpoint;
      seg.final = w.size() == 2;
    } else if (key == "finish") {
      if (w.size() != 1) return fail("finish takes no value");
      seg.kind = TrackSegment::Kind::Finish;
    } else if (key == "character") {
      if (w.size() != 1) return fail("character takes no value");
      seg.kind = TrackSegment::Kind::Character;
    } else {
      return fail("unknown word \"" + key + "\"");
    }
    spec.segments.push_back(seg);
  }
  if (spec.segments.empty()) {
    error = "no segments";
    return std::nullopt;
  }
  if (spec.closed && spec.objective) {
    error = "a circuit has no objective";
    return std::nullopt;
  }
  return spec;
}

std::optional<TrackLayout> LayOutTrack(const TrackSpec& spec, std::string& error) {
  TrackLayout layout;
  TrackSample cur;
  // Distance counts from the back of the run-up, so a level's start line lies at 12 m, not at 0.
  if (!spec.closed) cur.position.z = -kRunUp;
  // With one sample stored before any segment, back() is valid throughout and size() - 1 is the
  // index of the current point.
  layout.samples.push_back(cur);
  bool afterLip = false;  // the road ended at a kicker's lip: only a gap may follow
  auto emit = [&](bool road) {
    cur.road = road;
    layout.samples.push_back(cur);
  };
  // Advances the centre line by `length` with pitch and yaw eased from their current values
  // to the targets (linearly in arc length).
  auto run = [&](float length, float pitchTo, float yawTo) {
    // Rounding up keeps steps at 1 m or less while they still add up to the full length: 12.3 m
    // becomes 13 steps of about 0.95 m.
    int n = std::max(1, int(std::ceil(length / kSampleStep)));
    float pitch0 = cur.pitchDeg, yaw0 = cur.yawDeg, ds = length / float(n);
    for (int i = 1; i <= n; ++i) {
      // Each step moves along the angle at its middle but stores the angle at its end. For a slope
      // from 0 to 10 degrees over 10 m, the first step travels at 0.5 degrees and its sample
      // records 1. Moving at the end angle would push the whole bend to one side.
      float mid = (float(i) - 0.5f) / float(n), end = float(i) / float(n);
      TrackSample dir = cur;
      dir.pitchDeg = pitch0 + (pitchTo - pitch0) * mid;
      dir.yawDeg = yaw0 + (yawTo - yaw0) * mid;
      cur.position += dir.forward() * ds;
      cur.distance += ds;
      cur.pitchDeg = pitch0 + (pitchTo - pitch0) * end;
      cur.yawDeg = yaw0 + (yawTo - yaw0) * end;
      emit(true);
    }
  };
  if (!spec.closed) {
    run(kRunUp, 0.0f, 0.0f);
    layout.samples.back().position = Vector3::zero();  // exactly on the origin despite rounding
    layout.start = int(layout.samples.size()) - 1;
  }
  for (const TrackSegment& s : spec.segments) {
    auto fail = [&](const std::string& m) {
      error = "line " + std::to_string(s.line) + ": " + m;
      return std::nullopt;
    };
    // Checkpoint and finish are let through here because their own cases below reject a lip with a
    // more exact message.
    if (afterLip && s.kind != TrackSegment::Kind::Gap && s.kind != TrackSegment::Kind::Checkpoint &&
        s.kind != TrackSegment::Kind::Finish)
      return fail("a kicker must be followed by a gap");
    switch (s.kind) {
      case TrackSegment::Kind::Straight: run(s.length, cur.pitchDeg, cur.yawDeg); break;
      case TrackSegment::Kind::Slope: run(s.length, s.angle, cur.yawDeg); break;
      case TrackSegment::Kind::Curve: {
        // Length holds the radius here: radius 20 through 90 degrees is an arc of 31.4 m. Yaw is
        // left unwrapped and may pass 360.
        float arc = s.length * std::fabs(s.angle) * Mathf::Deg2Rad;
        size_t first = layout.samples.size();
        run(arc, cur.pitchDeg, cur.yawDeg + s.angle);
        if (s.bank != 0.0f) {
          // Roll in over the first quarter, hold, roll out over the last (smoothstep).
          const size_t n = layout.samples.size() - first;
          for (size_t i = 0; i < n; ++i) {
            // t ends at exactly 1, so the last sample is level again. At t = 0.125 the ramp is 0.5
            // and smoothstep gives half the bank.
            float t = float(i + 1) / float(n);
            float ramp = std::min(1.0f, std::min(t, 1.0f - t) / 0.25f);
            layout.samples[first + i].bankDeg = s.bank * ramp * ramp * (3.0f - 2.0f * ramp);
          }
          cur.bankDeg = 0;
        }
        break;
      }
      case TrackSegment::Kind::Kicker:
        run(s.length, s.angle, cur.yawDeg);
        afterLip = true;
        break;
      case TrackSegment::Kind::Gap: {
        // The flight line runs straight from the lip to the landing.
        TrackLayout::Gap gap;
        gap.lip = int(layout.samples.size()) - 1;
        gap.length = s.length;
        gap.drop = s.height;
        // Taken before the loop below zeroes cur.pitchDeg; the drive rules compute the flight from
        // this launch angle.
        gap.lipPitch = cur.pitchDeg;
        gap.line = s.line;
        int n = std::max(1, int(std::ceil(s.length / kSampleStep)));
        Vector3 start = cur.position;
        TrackSample flat = cur;
        flat.pitchDeg = 0;
        // The length is measured horizontally whatever the lip's pitch: a gap of 20 with a drop of
        // 3 ends 20 m ahead and 3 m lower, adding about 20.2 m to the distance.
        Vector3 end = start + flat.forward() * s.length + Vector3(0, -s.height, 0);
        for (int i = 1; i <= n; ++i) {
          float t = float(i) / float(n);
          Vector3 p = Vector3::Lerp(start, end, t);
          cur.distance += Vector3::Distance(p, cur.position);
          cur.position = p;
          cur.pitchDeg = 0;
          // The last point is the landing and already counts as road.
          emit(i < n ? false : true);
        }
        // Both copies need the landing pitch: cur so that the next segment eases from it, and the
        // stored sample because it was emitted with 0.
        cur.pitchDeg = s.angle;
        layout.samples.back().pitchDeg = s.angle;
        afterLip = false;
        gap.landing = int(layout.samples.size()) - 1;
        layout.gaps.push_back(gap);
        break;
      }
      case TrackSegment::Kind::Drop: {
        int n = std::max(1, int(std::ceil(s.length / kSampleStep)));
        float y0 = cur.position.y;
        TrackSample flat = cur;
        flat.pitchDeg = 0;
        Vector3 along = flat.forward();
        Vector3 base = cur.position;
        for (int i = 1; i <= n; ++i) {
          float t = float(i) / float(n);
          Vector3 p = base + along * (s.length * t);
          // Half the height is gone at t = 0.5, and the profile is flat at both ends. For 10 m
          // over 40 m the middle descends at about 21 degrees.
          p.y = y0 - s.height * (1 - std::cos(Mathf::PI * t)) * 0.5f;
          // Slope of the cosine profile at t, as a climbing pitch.
          float dydx = -s.height * 0.5f * Mathf::PI / s.length * std::sin(Mathf::PI * t);
          cur.distance += Vector3::Distance(p, cur.position);
          cur.position = p;
          cur.pitchDeg = std::atan(dydx) * Mathf::Rad2Deg;
          emit(true);
        }
        // sin(pi) is not exactly 0 in floats, so the end is levelled explicitly.
        cur.pitchDeg = 0;
        layout.samples.back().pitchDeg = 0;
        break;
      }
      case TrackSegment::Kind::Checkpoint:
        if (afterLip) return fail("a checkpoint cannot stand on a kicker's lip");
        if (cur.pitchDeg > 0.5f) return fail("checkpoints must stand on level or descending road");
        if (s.final) layout.finalCheckpoint = int(layout.samples.size()) - 1;
        layout.checkpoints.push_back(int(layout.samples.size()) - 1);
        // Kept in step with layout.checkpoints, since CheckDriveRules pairs the two by index.
        layout.checkpointLines.push_back(s.line);
        break;
      case TrackSegment::Kind::Finish:
        if (afterLip) return fail("the finish cannot stand on a kicker's lip");
        layout.finish = int(layout.samples.size()) - 1;
        layout.finishLine = s.line;
        break;
      case TrackSegment::Kind::Character:
        if (afterLip) return fail("the character cannot stand on a kicker's lip");
        if (layout.character >= 0) return fail("a track holds one character at most");
        if (std::fabs(cur.pitchDeg) > 3.0f) return fail("the character wants level road");
        layout.character = int(layout.samples.size()) - 1;
        break;
    }
  }
  if (afterLip) {
    error = "the track ends at a kicker's lip";
    return std::nullopt;
  }
  if (spec.closed) {
    const TrackSample& end = layout.samples.back();
    float miss = Vector3::Distance(end.position, layout.samples[size_t(layout.start)].position);
    // Compares headings modulo full turns, in either direction: a final yaw of 719 leaves 359,
    // which the next line folds to 1 degree off.
    float turn = std::fmod(std::fabs(end.yawDeg), 360.0f);
    turn = std::min(turn, 360.0f - turn);
    if (miss > 1.5f || turn > 2.0f || std::fabs(end.pitchDeg) > 1.0f) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "the circuit does not close: it ends %.1f m from the start, %.1f degrees off", miss,
                    turn);
      error = buf;
      return std::nullopt;
    }
    if (layout.finalCheckpoint < 0) {
      error = "a circuit needs a \"checkpoint final\"";
      return std::nullopt;
    }
  } else if (layout.finish < 0) {
    error = "a level needs a finish";
    return std::nullopt;
  }
  // Runs last because it needs the finished samples and all gap, checkpoint and finish indexes.
  if (auto broken = CheckDriveRules(spec, layout)) {
    error = *broken;
    return std::nullopt;
  }
  return layout;
}

Quaternion CheckpointRotation(float yawDeg, float downPitchDeg) {
  // Subtracts what the respawn adds: yaw 30 and down pitch 5 give (-85, -60, 0), and adding (90,
  // 90, 0) returns (5, 30, 0).
  return Quaternion::Euler(downPitchDeg - 90.0f, yawDeg - 90.0f, 0.0f);
}

CheckpointTrigger CheckpointTriggerAt(const TrackSpec& spec, const TrackSample& at) {
  // With the default widths this is 9 + 2 * 7 = 23 m. The box is 10 m tall and centred 4 m up its
  // own z axis, so it reaches from 1 m below the road to 9 m above it. A slight climb counts as
  // level, since the down pitch is clamped at 0.
  const float across = spec.roadWidth + 2 * spec.terrainWidth;
  return {at.position, CheckpointRotation(at.yawDeg, std::max(0.0f, -at.pitchDeg)), Vector3(3.0f, across, 10.0f),
          Vector3(0, 0, 4.0f)};
}

}  // namespace track
