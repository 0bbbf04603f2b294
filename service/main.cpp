// kelvo-service: the leaderboard service. See service/README.md for settings and operation.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <thread>

#include "engine/core/log.h"
#include "service/admin.h"
#include "service/service.h"

int main(int argc, char** argv) {
  using namespace kelvo::service;
  if (argc >= 2 && std::string(argv[1]) == "admin") return RunAdmin(argc, argv);
  CommandLine cl;
  try {
    cl = ParseCommandLine(argc, argv);
    if (cl.help) {
      std::fputs(UsageText(), stdout);
      return 0;
    }
    ValidateSettings(cl.settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-service: %s\n", e.what());
    return 2;
  }
  kelvo::LogLevel level = kelvo::LogLevel::Info;
  kelvo::ParseLogLevel(cl.settings.log_level, level);
  kelvo::SetLogLevel(level);
  // Each line with its time (UTC, milliseconds): the service's log is read beside the
  // balancer's and the database's.
  kelvo::SetLogSink([](kelvo::LogLevel lvl, std::string_view line) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    std::fprintf(stderr, "%s.%03dZ [%s] %.*s\n", stamp, ms, kelvo::LogLevelName(lvl), static_cast<int>(line.size()),
                 line.data());
  });

  // SIGTERM and SIGINT are taken by one thread, so that no request thread is interrupted
  // and stopping runs outside a signal handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    SystemClock clock;
    Service service(cl.settings, clock);
    service.bind();
    std::thread waiter([&] {
      for (;;) {
        int sig = 0;
        sigwait(&signals, &sig);
        if (sig == SIGHUP) {
          // The settings file and flags again, as at start-up; a bad file changes nothing.
          try {
            ServiceSettings next = ParseCommandLine(argc, argv).settings;
            ValidateSettings(next);
            KLOG_WARN("%s", service.reload(next).c_str());
          } catch (const std::exception& e) {
            KLOG_ERROR("reload: settings not taken: %s", e.what());
          }
          continue;
        }
        KLOG_INFO("kelvo-service: signal %d, finishing requests in flight", sig);
        service.stop();
        return;
      }
    });
    service.run();
    // run() also returns when the server fails; wake the waiter so it can be joined.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
  } catch (const std::exception& e) {
    KLOG_ERROR("kelvo-service: %s", e.what());
    return 1;
  }
  return 0;
}
