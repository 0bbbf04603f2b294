// kelvo-service: the leaderboard service. See service/README.md for settings and operation.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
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

  // SIGTERM and SIGINT are taken by one thread, so that no request thread is interrupted
  // and stopping runs outside a signal handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    SystemClock clock;
    Service service(cl.settings, clock);
    service.bind();
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&signals, &sig);
      KLOG_INFO("kelvo-service: signal %d, finishing requests in flight", sig);
      service.stop();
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
