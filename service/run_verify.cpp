#include "service/run_verify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"

extern char** environ;

namespace kelvo::service {

bool SameSamples(const Run& posted, const Run& driven, float finishTime) {
  if (posted.size() < driven.size()) return false;
  if (!driven.empty() && std::memcmp(posted.data(), driven.data(), driven.size() * sizeof(CircuitRecordData)) != 0)
    return false;
  // The game records on for a moment after the finish; those samples are its own business.
  return posted.size() == driven.size() || posted[driven.size()].time > finishTime;
}

RunVerifier::Driven RunVerifier::Drive(const TouchTimeline& timeline) {
  Driven out;
  int in[2], outp[2];
  if (pipe2(in, O_CLOEXEC) != 0) return out;
  if (pipe2(outp, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return out;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outp[1], 1);
  // Arguments are fixed: nothing of the post reaches the command line.
  char* argv[] = {const_cast<char*>(settings_.program.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, settings_.program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(outp[1]);
  if (spawned != 0) {
    KLOG_ERROR("run check: cannot start %s: %s", settings_.program.c_str(), std::strerror(spawned));
    close(in[1]);
    close(outp[0]);
    return out;
  }
  const std::string text = EncodeTouchTimeline(timeline) + "\n";
  signal(SIGPIPE, SIG_IGN);
  for (size_t at = 0; at < text.size();) {
    ssize_t n = write(in[1], text.data() + at, text.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  close(in[1]);
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.timeout_s);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{outp[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = read(outp[0], buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    if (reply.size() > (64u << 20)) break;  // no worker says that much
  }
  close(outp[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timedOut) {
    KLOG_ERROR("run check: %s took longer than %d s", settings_.program.c_str(), settings_.timeout_s);
    return out;
  }
  try {
    nlohmann::json j = nlohmann::json::parse(reply);
    out.ran = true;
    if (j.contains("error")) {
      out.error = j.at("error").get<std::string>();
      return out;
    }
    out.finished = j.at("finished").get<bool>();
    out.timeMs = j.at("timeMs").get<int32_t>();
    out.time = j.at("time").get<float>();
    nrbf::Result<Run> samples = DecodeRunBase64(j.at("samples").get<std::string>());
    if (!samples.ok()) {
      out.ran = false;
      return out;
    }
    out.samples = std::move(*samples);
  } catch (const std::exception& e) {
    KLOG_ERROR("run check: %s answered what is not its report (status %d): %s", settings_.program.c_str(), status,
               e.what());
    out.ran = false;
  }
  return out;
}

RunProblem RunVerifier::Precheck(int32_t circuit, int32_t car, int32_t color, const TouchTimeline& timeline) {
  if (timeline.simulationVersion != kSimulationVersion) return RunProblem::OtherSimulation;
  if (timeline.circuit != circuit || timeline.car != car || timeline.color != color)
    return RunProblem::TimelineMismatch;
  return RunProblem::None;
}

RunProblem RunVerifier::Verify(int32_t circuit, int32_t car, int32_t color, int32_t scoreMs, const Run& posted,
                               const TouchTimeline& timeline) {
  if (RunProblem p = Precheck(circuit, car, color, timeline); p != RunProblem::None) return p;
  const auto start = std::chrono::steady_clock::now();
  Driven d = Drive(timeline);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard lock(mu_);
    seconds_ += seconds;
    ++done_;
  }
  if (!d.ran) return RunProblem::CheckFailed;
  if (!d.error.empty() || !d.finished) return RunProblem::NotDriven;
  if (d.timeMs != scoreMs) return RunProblem::TimeNotDriven;
  if (!SameSamples(posted, d.samples, d.time)) return RunProblem::SamplesNotDriven;
  return RunProblem::None;
}

double RunVerifier::verifySeconds() const {
  std::lock_guard lock(mu_);
  return seconds_;
}
int64_t RunVerifier::verified() const {
  std::lock_guard lock(mu_);
  return done_;
}

}  // namespace kelvo::service
