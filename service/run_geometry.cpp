#include "service/run_geometry.h"

#include <algorithm>
#include <cmath>

#include "service/track_files.h"
#include "track/track_layout.h"

namespace kelvo::service {

using L = RunPathLimits;

const char* RunProblemMessage(RunProblem problem) {
  switch (problem) {
    case RunProblem::None: return "";
    case RunProblem::TooLarge: return "The recorded run is too large.";
    case RunProblem::NotBase64: return "The recorded run is damaged (not Base64 text).";
    case RunProblem::NotARun: return "The recorded run is damaged and cannot be read.";
    case RunProblem::TimesNotIncreasing: return "The recorded run is not valid: its times do not increase.";
    case RunProblem::NotFinite: return "The recorded run is not valid: it holds invalid numbers.";
    case RunProblem::TooShort: return "The recorded run is shorter than the race time.";
    case RunProblem::SampleSpacing: return "The recorded run is not valid: its samples are not a race's frames.";
    case RunProblem::TooFast: return "The recorded run is not valid: the car moves faster than a car can.";
    case RunProblem::OffCourse: return "The recorded run is not valid: the car leaves the circuit.";
    case RunProblem::NotUnitRotation: return "The recorded run is not valid: it holds invalid rotations.";
    case RunProblem::LapsIncomplete: return "The recorded run does not complete the two laps of the circuit.";
    case RunProblem::ScoreMismatch: return "The race time does not match the recorded run.";
    case RunProblem::NoTimeline: return "Please update the game to post race times.";
    case RunProblem::TimelineDamaged: return "The race's touches are damaged and cannot be read.";
    case RunProblem::TimelineMismatch: return "The race's touches are not this run's circuit, car or colour.";
    case RunProblem::OtherSimulation: return "This race was driven by another version of the game. Please update the game.";
    case RunProblem::NotDriven: return "The race's touches do not drive the car to the finish.";
    case RunProblem::TimeNotDriven: return "The race's touches do not drive the car to this time.";
    case RunProblem::SamplesNotDriven: return "The recorded run is not the one the race's touches drive.";
    case RunProblem::CheckBusy: return "The service is busy checking runs: your run is posted again in a minute.";
    case RunProblem::CheckFailed: return "The run could not be checked.";
    case RunProblem::CheckLate: return "The run could not be checked before its race ended.";
  }
  return "The recorded run is not valid.";
}

const char* RunProblemLabel(RunProblem problem) {
  switch (problem) {
    case RunProblem::None: return "none";
    case RunProblem::TooLarge: return "too_large";
    case RunProblem::NotBase64: return "not_base64";
    case RunProblem::NotARun: return "not_a_run";
    case RunProblem::TimesNotIncreasing: return "times_not_increasing";
    case RunProblem::NotFinite: return "not_finite";
    case RunProblem::TooShort: return "too_short";
    case RunProblem::SampleSpacing: return "sample_spacing";
    case RunProblem::TooFast: return "too_fast";
    case RunProblem::OffCourse: return "off_course";
    case RunProblem::NotUnitRotation: return "rotation";
    case RunProblem::LapsIncomplete: return "laps";
    case RunProblem::ScoreMismatch: return "score";
    case RunProblem::NoTimeline: return "no_timeline";
    case RunProblem::TimelineDamaged: return "timeline_damaged";
    case RunProblem::TimelineMismatch: return "timeline_mismatch";
    case RunProblem::OtherSimulation: return "other_simulation";
    case RunProblem::NotDriven: return "not_driven";
    case RunProblem::TimeNotDriven: return "time_not_driven";
    case RunProblem::SamplesNotDriven: return "samples_not_driven";
    case RunProblem::CheckBusy: return "check_busy";
    case RunProblem::CheckFailed: return "check_failed";
    case RunProblem::CheckLate: return "check_late";
  }
  return "other";
}

namespace {

TriggerBox BoxOf(const track::TrackSpec& spec, const track::TrackSample& s) {
  track::CheckpointTrigger t = track::CheckpointTriggerAt(spec, s);
  TriggerBox box{t.position, t.rotation, t.centre, t.size * 0.5f, {}};
  box.axes[0] = t.rotation * Vector3::right();
  box.axes[1] = t.rotation * Vector3::up();
  box.axes[2] = t.rotation * Vector3::forward();
  return box;
}

// The segment a->b in the box's own axes, the box grown by the trigger margin: the part of
// the segment inside as [t0, t1] of 0..1, or nothing.
std::optional<std::pair<float, float>> Clip(const TriggerBox& box, Vector3 a, Vector3 b) {
  auto local = [&](Vector3 p) {
    const Vector3 d = p - box.position;
    return Vector3(Vector3::Dot(d, box.axes[0]), Vector3::Dot(d, box.axes[1]), Vector3::Dot(d, box.axes[2])) -
           box.centre;
  };
  const Vector3 la = local(a), lb = local(b);
  float t0 = 0, t1 = 1;
  const float pa[3] = {la.x, la.y, la.z}, pb[3] = {lb.x, lb.y, lb.z};
  const float half[3] = {box.half.x + L::kTriggerMargin, box.half.y + L::kTriggerMargin, box.half.z + L::kTriggerMargin};
  for (int k = 0; k < 3; ++k) {
    const float d = pb[k] - pa[k];
    if (std::fabs(d) < 1e-9f) {
      if (std::fabs(pa[k]) > half[k]) return std::nullopt;
      continue;
    }
    float e0 = (-half[k] - pa[k]) / d, e1 = (half[k] - pa[k]) / d;
    if (e0 > e1) std::swap(e0, e1);
    t0 = std::max(t0, e0);
    t1 = std::min(t1, e1);
    if (t0 > t1) return std::nullopt;
  }
  return std::make_pair(t0, t1);
}

bool Inside(const TriggerBox& box, Vector3 p) {
  auto c = Clip(box, p, p);
  return c.has_value();
}

// A sphere around a trigger (grown by the margin, and a little more for rounding): a sample
// or step that stays outside it cannot touch the box, so most of a lap skips the box tests.
struct BoxReach {
  Vector3 centre;
  float radius = 0;
  explicit BoxReach(const TriggerBox& box)
      : centre(box.position + box.axes[0] * box.centre.x + box.axes[1] * box.centre.y + box.axes[2] * box.centre.z),
        radius(Vector3(box.half.x + L::kTriggerMargin, box.half.y + L::kTriggerMargin, box.half.z + L::kTriggerMargin)
                       .magnitude() * 1.01f + 0.1f) {}
  bool near(Vector3 p) const { return (p - centre).sqrMagnitude() <= radius * radius; }
  // Whether the segment a->b passes within the radius.
  bool near(Vector3 a, Vector3 b) const {
    const Vector3 ab = b - a;
    const float len2 = ab.sqrMagnitude();
    const float t = len2 > 0 ? std::clamp(Vector3::Dot(centre - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return near(a + ab * t);
  }
};

Vector3 At(const CircuitRecordData& s) { return {s.positionX, s.positionY, s.positionZ}; }

// Nearest point of the racing line, searched near the last one first.
class LineTracker {
 public:
  explicit LineTracker(const CircuitGeometry& g) : g_(g) {}
  // Horizontal distance to the line and the height over the nearest line point.
  void measure(Vector3 p, float& horizontal, float& height) {
    const int n = static_cast<int>(g_.line.size());
    auto probe = [&](int i, float& best, int& best_i) {
      Vector3 d = p - g_.line[static_cast<size_t>(i)];
      float h = d.x * d.x + d.z * d.z + 0.25f * d.y * d.y;  // height weighs less: jumps fly high
      if (h < best) {
        best = h;
        best_i = i;
      }
    };
    float best = INFINITY;
    int best_i = hint_;
    if (hint_ >= 0) {
      // 8 points back to 40 ahead, in that order, wrapping round the closed line.
      int i = ((hint_ - 8) % n + n) % n;
      for (int k = -8; k <= 40; ++k) {
        probe(i, best, best_i);
        if (++i == n) i = 0;
      }
    }
    auto finish = [&] {
      Vector3 d = p - g_.line[static_cast<size_t>(best_i)];
      horizontal = std::sqrt(d.x * d.x + d.z * d.z);
      height = d.y;
    };
    if (hint_ >= 0) {
      finish();
      if (horizontal <= g_.corridor && height >= -L::kBelowLine && height <= L::kAboveLine) {
        hint_ = best_i;
        return;
      }
    }
    best = INFINITY;
    for (int i = 0; i < n; ++i) probe(i, best, best_i);
    hint_ = best_i;
    finish();
  }

 private:
  const CircuitGeometry& g_;
  int hint_ = -1;
};

}  // namespace

std::optional<CircuitGeometry> BuildCircuitGeometry(int32_t circuit, const std::string& text, std::string& error) {
  std::optional<track::TrackSpec> spec = track::ParseTrack(text, error);
  if (!spec) return std::nullopt;
  if (!spec->closed) {
    error = "not a circuit (the file has no \"closed\")";
    return std::nullopt;
  }
  std::optional<track::TrackLayout> layout = track::LayOutTrack(*spec, error);
  if (!layout) return std::nullopt;
  CircuitGeometry g;
  g.circuit = circuit;
  g.line.reserve(layout->samples.size());
  for (const track::TrackSample& s : layout->samples) g.line.push_back(s.position);
  g.corridor = spec->roadWidth * 0.5f + spec->terrainWidth + L::kCorridorMargin;
  const track::TrackSample& start = layout->samples[static_cast<size_t>(layout->start)];
  g.start = BoxOf(*spec, start);
  const Vector3 lift(0, 0.95f, 0);  // where a respawn stands the car over its checkpoint
  g.respawns.push_back(start.position + lift);
  for (int index : layout->checkpoints) {
    if (index == layout->finalCheckpoint) g.final_checkpoint = static_cast<int>(g.checkpoints.size());
    const track::TrackSample& s = layout->samples[static_cast<size_t>(index)];
    g.checkpoints.push_back(BoxOf(*spec, s));
    g.respawns.push_back(s.position + lift);
  }
  return g;
}

std::map<int32_t, CircuitGeometry> LoadCircuits(const std::string& tracks_dir, const std::vector<int32_t>& circuits,
                                                std::vector<std::string>& missing, std::string& where) {
  std::map<int32_t, CircuitGeometry> out;
  std::string error;
  std::optional<DataRoot> root = FindTrackFiles(tracks_dir, error);
  if (!root) {
    missing.push_back(error);
    return out;
  }
  where = root->Describe();
  for (int32_t id : circuits) {
    if (out.count(id)) continue;
    std::string text;
    if (!ReadCircuitFile(*root, id, text, error)) {
      missing.push_back("circuit " + std::to_string(id) + ": " + error);
      continue;
    }
    std::optional<CircuitGeometry> g = BuildCircuitGeometry(id, text, error);
    if (!g) {
      missing.push_back("circuit " + std::to_string(id) + ": Circuit" + std::to_string(id) + ".track: " + error);
      continue;
    }
    out.emplace(id, std::move(*g));
  }
  return out;
}

RunProblem CheckRunPath(const Run& run, int64_t score_ms, const CircuitGeometry& g) {
  if (run.size() < 2) return RunProblem::LapsIncomplete;
  // Rotations are unit quaternions.
  for (const CircuitRecordData& s : run) {
    const float n = std::sqrt(s.rotationX * s.rotationX + s.rotationY * s.rotationY + s.rotationZ * s.rotationZ +
                              s.rotationW * s.rotationW);
    if (!(std::fabs(n - 1.0f) <= L::kRotationTolerance)) return RunProblem::NotUnitRotation;
  }
  // Samples fall on frame boundaries: the first within the first frame, then at least the
  // recording interval and at most the longest frame apart.
  if (!(run[0].time >= 0.0f && run[0].time <= L::kMaxGapS)) return RunProblem::SampleSpacing;
  for (size_t i = 1; i < run.size(); ++i) {
    const float gap = run[i].time - run[i - 1].time;
    if (!(gap >= L::kMinGapS && gap <= L::kMaxGapS)) return RunProblem::SampleSpacing;
  }
  // Up to the finish (the car may leave the road once the race is over): every sample
  // inside the corridor around the racing line, steps no faster than a car (a respawn
  // excepted), and the lap rule on every step: the final checkpoint, then the start line,
  // twice. A fast car can cross a trigger between two samples, so each step is tested
  // against the trigger volumes, not only its ends.
  LineTracker tracker(g);
  auto on_course = [&](const CircuitRecordData& s) {
    float horizontal = 0, height = 0;
    tracker.measure(At(s), horizontal, height);
    return horizontal <= g.corridor && height >= -L::kBelowLine && height <= L::kAboveLine;
  };
  if (!on_course(run[0])) return RunProblem::OffCourse;
  std::vector<const TriggerBox*> boxes = {&g.start};
  for (const TriggerBox& b : g.checkpoints) boxes.push_back(&b);
  std::vector<BoxReach> reach;
  for (const TriggerBox* b : boxes) reach.emplace_back(*b);
  const size_t final_box = g.final_checkpoint >= 0 ? static_cast<size_t>(g.final_checkpoint) + 1 : SIZE_MAX;
  std::vector<bool> inside(boxes.size());
  for (size_t k = 0; k < boxes.size(); ++k) inside[k] = Inside(*boxes[k], At(run[0]));
  int laps = 0;
  bool lap_end = false;
  for (size_t i = 1; i < run.size(); ++i) {
    if (!on_course(run[i])) return RunProblem::OffCourse;
    const Vector3 a = At(run[i - 1]), b = At(run[i]);
    const float dt = run[i].time - run[i - 1].time;
    bool respawn = false;
    if (Vector3::Distance(a, b) > L::kMaxSpeed * dt) {
      for (const Vector3& r : g.respawns)
        if (Vector3::Distance(b, r) <= L::kRespawnReach) respawn = true;
      if (!respawn) return RunProblem::TooFast;
    }
    std::vector<std::pair<float, size_t>> entered;  // (where along the step, box)
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (!inside[k] && !reach[k].near(a, b)) continue;  // far from it all along the step
      const bool now_inside = Inside(*boxes[k], b);
      if (respawn) {
        // Put down at a checkpoint: its trigger is entered, nothing on the way.
        if (now_inside && !inside[k]) entered.emplace_back(1.0f, k);
      } else if (auto clip = Clip(*boxes[k], a, b)) {
        if (!inside[k] || clip->first > 0.0f) entered.emplace_back(clip->first, k);
      }
      inside[k] = now_inside;
    }
    std::sort(entered.begin(), entered.end());
    for (const auto& [t, k] : entered) {
      if (k == final_box) {
        lap_end = true;
      } else if (k == 0 && lap_end) {
        lap_end = false;
        if (++laps >= 2) {
          // The score is the race time at this crossing, within one sample gap.
          const double lo = run[i - 1].time - dt, hi = run[i].time + dt;
          const double score_s = static_cast<double>(score_ms) / 1000.0;
          return score_s >= lo - 0.002 && score_s <= hi + 0.002 ? RunProblem::None : RunProblem::ScoreMismatch;
        }
      }
    }
  }
  return RunProblem::LapsIncomplete;
}

}  // namespace kelvo::service
