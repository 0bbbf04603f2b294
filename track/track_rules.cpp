#include "track/track_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace track {

namespace {

constexpr float kDeg2Rad = 3.14159265358979f / 180.0f;

// Acceleration (m/s²) of the rules' car at `speed` on level road: the slope of v² over
// distance in the run-up table, halved.
float Acceleration(float speed, const DriveRules& rules) {
  const float kmh = speed * 3.6f;
  const int n = int(std::size(rules.runUp));
  for (int i = 0; i + 1 < n; ++i) {
    const RunUpPoint &a = rules.runUp[i], &b = rules.runUp[i + 1];
    if (kmh < b.kmh || i + 2 == n) {
      float va = a.kmh / 3.6f, vb = b.kmh / 3.6f;
      return (vb * vb - va * va) / (2.0f * std::max(b.metres - a.metres, 1e-3f));
    }
  }
  return 0;
}

// The speed the rules' car has at sample `to` after starting from rest at sample `from`.
float SpeedAt(const TrackLayout& layout, int from, int to, const DriveRules& rules) {
  float v2 = 0;
  for (int i = from; i < to; ++i) {
    const TrackSample &a = layout.samples[size_t(i)], &b = layout.samples[size_t(i + 1)];
    float ds = b.distance - a.distance;
    float slope = std::sin(0.5f * (a.pitchDeg + b.pitchDeg) * kDeg2Rad);
    float accel = Acceleration(std::sqrt(v2), rules) - rules.gravity * slope;
    v2 = std::clamp(v2 + 2.0f * accel * ds, 0.0f, rules.topSpeed * rules.topSpeed);
  }
  return std::sqrt(v2);
}

}  // namespace

float RunUpSpeed(float metres, const DriveRules& rules) {
  float v2 = 0;
  for (float d = 0; d < metres; d += 0.5f) {
    float ds = std::min(0.5f, metres - d);
    v2 = std::min(v2 + 2.0f * Acceleration(std::sqrt(v2), rules) * ds, rules.topSpeed * rules.topSpeed);
  }
  return std::sqrt(v2);
}

float FlightDistance(float speed, float pitchDeg, float drop, float gravity, const DriveRules& rules) {
  float vx = speed * std::cos(pitchDeg * kDeg2Rad), vy = speed * std::sin(pitchDeg * kDeg2Rad);
  float disc = vy * vy + 2.0f * gravity * drop;
  if (disc < 0) return 0;  // the far side is higher than the flight reaches
  float t = (vy + std::sqrt(disc)) / gravity;
  return vx * (1.0f - std::exp(-rules.airDrag * t)) / rules.airDrag;
}

std::optional<std::string> CheckDriveRules(const TrackSpec& spec, const TrackLayout& layout, const DriveRules& rules) {
  // Run-up from every respawn point to the first gap after it.
  struct Point {
    int sample, line;
    const char* what;
  };
  std::vector<Point> points;
  if (!spec.closed) points.push_back({layout.start, 0, "the start"});
  for (size_t i = 0; i < layout.checkpoints.size(); ++i)
    points.push_back({layout.checkpoints[i], i < layout.checkpointLines.size() ? layout.checkpointLines[i] : 0,
                      "this checkpoint"});
  for (const Point& p : points) {
    const TrackLayout::Gap* next = nullptr;
    for (const auto& g : layout.gaps)
      if (g.lip >= p.sample) {
        next = &g;
        break;
      }
    if (!next) continue;
    float v = SpeedAt(layout, p.sample, next->lip, rules);
    float reach = FlightDistance(v, next->lipPitch, next->drop, rules.airGravity, rules);
    float need = next->length + rules.landingMargin;
    if (reach < need) {
      char buf[360];
      std::snprintf(buf, sizeof buf,
                    "line %d: %s leaves too little run-up for the gap on line %d: from rest the slowest car reaches "
                    "its lip at %.0f km/h and flies %.1f m of the %.1f m it needs (more road before the kicker, or "
                    "a shorter gap)",
                    p.line ? p.line : next->line, p.what, next->line, double(v * 3.6f), double(reach), double(need));
      return std::string(buf);
    }
  }
  if (spec.closed || layout.finish < 0) return std::nullopt;

  // The finish beyond the farthest landing of the last gap before it.
  const TrackSample& finish = layout.samples[size_t(layout.finish)];
  for (auto g = layout.gaps.rbegin(); g != layout.gaps.rend(); ++g) {
    if (g->lip >= layout.finish) continue;
    // Boost is earned in the air: before the first gap a car is no faster than a quick car's
    // run-up from the start.
    float speed = rules.overshootSpeed;
    if (g == std::prev(layout.gaps.rend()))
      speed = std::min(speed, rules.quickRunUp * SpeedAt(layout, layout.start, g->lip, rules));
    float flown = FlightDistance(speed, g->lipPitch, g->drop, rules.floatGravity, rules);
    float beyond = flown - g->length;  // m past the gap's end a fast car may still be flying
    float after = finish.distance - layout.samples[size_t(g->landing)].distance;
    if (after < beyond + rules.finishClearance) {
      char buf[360];
      std::snprintf(buf, sizeof buf,
                    "line %d: the finish stands %.1f m after the gap on line %d, where a fast car may still fly "
                    "%.1f m past its end: give it %.1f m of road",
                    layout.finishLine, double(after), g->line, double(std::max(beyond, 0.0f)),
                    double(std::max(beyond, 0.0f) + rules.finishClearance));
      return std::string(buf);
    }
    break;
  }
  // Road to stop on.
  for (const auto& g : layout.gaps)
    if (g.lip >= layout.finish)
      return "line " + std::to_string(g.line) + ": a gap after the finish; the run-out must be road to stop on";
  float runOut = layout.length() - finish.distance;
  if (runOut < rules.runOut - 0.01f) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "line %d: only %.1f m of road after the finish; the braking car needs %.0f m",
                  layout.finishLine, double(runOut), double(rules.runOut));
    return std::string(buf);
  }
  return std::nullopt;
}

}  // namespace track
