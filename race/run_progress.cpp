#include "race/run_progress.h"

#include <algorithm>
#include <cmath>

#include "engine/core/number_text.h"

using kelvo::Vector3;

PathLine::PathLine(std::vector<Vector3> nodes, bool closed) : nodes_(std::move(nodes)), closed_(closed) {
  at_.assign(nodes_.size(), 0.0f);
  for (size_t i = 1; i < nodes_.size(); ++i) at_[i] = at_[i - 1] + Vector3::Distance(nodes_[i - 1], nodes_[i]);
  length_ = nodes_.empty() ? 0 : at_.back();
  if (closed_ && nodes_.size() > 1) length_ += Vector3::Distance(nodes_.back(), nodes_.front());
}

int PathLine::legCount() const {
  const int n = int(nodes_.size());
  if (n < 2) return 0;
  return closed_ ? n : n - 1;
}

void PathLine::Nearest(Vector3 p, int first, int last, float& distance, float& offset) const {
  const int n = int(nodes_.size());
  float best = 1e30f;
  for (int i = first; i < last; ++i) {
    const Vector3 a = nodes_[size_t(i)], b = nodes_[size_t((i + 1) % n)];
    const Vector3 ab = b - a;
    const float len2 = ab.sqrMagnitude();
    const float f = len2 > 0 ? kelvo::Mathf::Clamp01(Vector3::Dot(p - a, ab) / len2) : 0.0f;
    const float d2 = (a + ab * f - p).sqrMagnitude();
    if (d2 < best) {
      best = d2;
      distance = at_[size_t(i)] + f * std::sqrt(len2);
    }
  }
  offset = std::sqrt(best);
}

float PathLine::Locate(Vector3 position, float near, float window, float maxOffset) const {
  if (empty()) return 0;
  const int legs = legCount();
  float distance = 0, offset = 0;
  if (near >= 0) {
    // The legs that reach within the window of `near` (around the lap's seam on a circuit).
    float bestD = 0, bestOff = 1e30f;
    for (int i = 0; i < legs; ++i) {
      const float from = at_[size_t(i)], to = size_t(i) + 1 < at_.size() ? at_[size_t(i) + 1] : length_;
      auto outside = [&](float d) { return d < from ? from - d : d > to ? d - to : 0.0f; };
      float gap = outside(near);
      if (closed_) gap = std::min({gap, outside(near + length_), outside(near - length_)});
      if (gap > window) continue;
      float d, off;
      Nearest(position, i, i + 1, d, off);
      if (off < bestOff) bestOff = off, bestD = d;
    }
    if (bestOff <= maxOffset) return bestD;
  }
  Nearest(position, 0, legs, distance, offset);
  return distance;
}

Vector3 PathLine::PointAt(float d) const {
  if (nodes_.empty()) return {};
  if (nodes_.size() == 1) return nodes_[0];
  if (closed_) {
    d = std::fmod(d, length_);
    if (d < 0) d += length_;
  } else {
    d = std::clamp(d, 0.0f, length_);
  }
  const int n = int(nodes_.size());
  for (int i = 0; i < legCount(); ++i) {
    const float end = i + 1 < n ? at_[size_t(i) + 1] : length_;
    if (d <= end || i == legCount() - 1) {
      const float span = end - at_[size_t(i)];
      const float f = span > 0 ? kelvo::Mathf::Clamp01((d - at_[size_t(i)]) / span) : 0.0f;
      return Vector3::Lerp(nodes_[size_t(i)], nodes_[size_t((i + 1) % n)], f);
    }
  }
  return nodes_.back();
}

float LineFollower::Step(Vector3 position) {
  if (!line_ || line_->empty()) return covered_;
  const float length = line_->length();
  const float d = line_->Locate(position, started_ ? onLap_ : -1.0f);
  if (!started_) {
    started_ = true;
    // A circuit car standing just behind the lap line has not covered most of a lap.
    covered_ = line_->closed() && d > length * 0.5f ? d - length : d;
  } else if (line_->closed()) {
    float step = d - onLap_;
    if (step < -length * 0.5f) step += length;
    if (step > length * 0.5f) step -= length;
    covered_ += step;
  } else {
    covered_ = d;
  }
  onLap_ = d;
  return covered_;
}

RunProfile::RunProfile(const std::vector<kelvo::CircuitRecordData>& run, const PathLine& line) {
  LineFollower follower(&line);
  float most = -1e30f;
  for (const auto& s : run) {
    most = std::max(most, follower.Step({s.positionX, s.positionY, s.positionZ}));
    times_.push_back(s.time);
    distances_.push_back(most);
  }
}

RunProfile::RunProfile(std::vector<float> times, std::vector<float> distances)
    : times_(std::move(times)), distances_(std::move(distances)) {
  distances_.resize(times_.size(), distances_.empty() ? 0.0f : distances_.back());
  for (size_t i = 1; i < distances_.size(); ++i) distances_[i] = std::max(distances_[i], distances_[i - 1]);
}

std::optional<float> RunProfile::TimeAt(float distance) const {
  if (times_.empty() || distance > distances_.back()) return std::nullopt;
  if (distance <= distances_.front()) return times_.front();
  // The first sample at or past the distance; the run crossed it on the leg before.
  const size_t i = size_t(std::lower_bound(distances_.begin(), distances_.end(), distance) - distances_.begin());
  const float d0 = distances_[i - 1], d1 = distances_[i];
  const float f = d1 > d0 ? (distance - d0) / (d1 - d0) : 1.0f;
  return times_[i - 1] + f * (times_[i] - times_[i - 1]);
}

float RunProfile::DistanceAt(float t) const {
  if (times_.empty()) return 0;
  if (t <= times_.front()) return distances_.front();
  if (t >= times_.back()) return distances_.back();
  const size_t i = size_t(std::upper_bound(times_.begin(), times_.end(), t) - times_.begin());
  const float t0 = times_[i - 1], t1 = times_[i];
  const float f = t1 > t0 ? (t - t0) / (t1 - t0) : 1.0f;
  return distances_[i - 1] + f * (distances_[i] - distances_[i - 1]);
}

std::optional<float> GapSeconds(float now, float distance, const RunProfile& other) {
  std::optional<float> then = other.TimeAt(distance);
  if (!then) return std::nullopt;
  return now - *then;
}

std::string GapText(float seconds) {
  const float tenths = std::nearbyint(seconds * 10.0f) / 10.0f;
  if (tenths == 0) return "0.0 s";
  return (tenths < 0 ? "-" : "+") + kelvo::FixedDecimal(std::fabs(tenths), 1) + " s";
}
